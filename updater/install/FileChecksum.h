#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// CRC-32 (IEEE 802.3, reflected 0xEDB88320) over the bytes at offsets 0, 4,
// 8, ... of the file, read in 16 KiB blocks: the checksum the update list
// carries. An empty file gives 0, one that cannot be opened 0xFFFFFFFF; a
// read that ends early gives the running value without its final XOR.
uint32_t FileChecksum(const std::string& path);

// Whether a listed checksum accepts a file: 0 accepts anything; a value
// outside the signed 32-bit range accepts nothing.
bool checksumAccepts(int64_t listed, uint32_t actual);

}  // namespace tavrin
