#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// CRC-32 (reflected 0xEDB88320) started from 0xFFFFEFFD instead of all ones,
// complemented at the end; 0x1002 for no input. The statistics server checks
// the item block with it, so the odd start value is part of the format.
uint32_t reportCrc(const uint8_t* data, size_t size);

}  // namespace tavrin
