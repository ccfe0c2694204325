#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// One typed item of a report block:
//
//   0        4          8          12            16
//   +--------+----------+----------+-------------+---------------------+
//   | 16     | typeCode | itemCode | data length | data (scrambled)    |
//   +--------+----------+----------+-------------+---------------------+
//
// all little-endian; every data byte is XORed with the low byte of the data
// length when the item is written.
class CBaseItem {
 public:
  static constexpr uint32_t HEADER_SIZE = 16;

  CBaseItem(uint32_t typeCode, uint32_t itemCode, std::vector<uint8_t> data)
      : typeCode_(typeCode), itemCode_(itemCode), data_(std::move(data)) {}
  virtual ~CBaseItem() = default;

  uint32_t typeCode() const { return typeCode_; }
  uint32_t itemCode() const { return itemCode_; }
  uint32_t dataLength() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t size() const { return HEADER_SIZE + dataLength(); }
  const std::vector<uint8_t>& data() const { return data_; }

  // Appends the header and the scrambled data.
  void writeTo(std::vector<uint8_t>& out) const;

 private:
  uint32_t typeCode_;
  uint32_t itemCode_;
  std::vector<uint8_t> data_;
};

// A 32-bit integer (type 1, item 1).
class CIntItem : public CBaseItem {
 public:
  explicit CIntItem(int32_t value);
};

// A text with its terminating zero byte (type 2, item 2).
class CStringItem : public CBaseItem {
 public:
  explicit CStringItem(const std::string& text);
};

// XORs every byte with `key`; applying it twice gives the bytes back.
void scrambleReportData(uint8_t* data, size_t size, uint8_t key);

void putLe32(std::vector<uint8_t>& out, uint32_t value);

}  // namespace tavrin
