#include "client/report/ReportItem.h"

namespace tavrin {

void putLe32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void scrambleReportData(uint8_t* data, size_t size, uint8_t key) {
  for (size_t i = 0; i < size; ++i) data[i] ^= key;
}

void CBaseItem::writeTo(std::vector<uint8_t>& out) const {
  putLe32(out, HEADER_SIZE);
  putLe32(out, typeCode_);
  putLe32(out, itemCode_);
  putLe32(out, dataLength());
  size_t at = out.size();
  out.insert(out.end(), data_.begin(), data_.end());
  scrambleReportData(out.data() + at, data_.size(), static_cast<uint8_t>(dataLength() & 0xFF));
}

namespace {
std::vector<uint8_t> intBytes(int32_t value) {
  std::vector<uint8_t> bytes;
  putLe32(bytes, static_cast<uint32_t>(value));
  return bytes;
}
std::vector<uint8_t> textBytes(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
}  // namespace

CIntItem::CIntItem(int32_t value) : CBaseItem(1, 1, intBytes(value)) {}

CStringItem::CStringItem(const std::string& text) : CBaseItem(2, 2, textBytes(text)) {}

}  // namespace tavrin
