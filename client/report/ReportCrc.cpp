#include "client/report/ReportCrc.h"

#include <array>

namespace tavrin {

namespace {

constexpr std::array<uint32_t, 256> makeTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr auto TABLE = makeTable();

}  // namespace

uint32_t reportCrc(const uint8_t* data, size_t size) {
  if (!data || size == 0) return 0x1002;
  uint32_t crc = 0xFFFFEFFDu;
  for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ TABLE[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

}  // namespace tavrin
