#pragma once

#include <array>
#include <cstdint>

namespace tavrin {

// The CRC-32 table of the reflected IEEE 802.3 polynomial 0xEDB88320. The
// usage report and the updater's checksum start and feed it differently (an
// odd start value; every fourth byte), so each keeps its own loop.
inline constexpr std::array<uint32_t, 256> CRC32_TABLE = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

// One byte into a running CRC-32.
constexpr uint32_t crc32Step(uint32_t crc, uint8_t byte) { return CRC32_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

}  // namespace tavrin
