#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// One packet for the decoder: the latest SPS and PPS, then every NAL unit of
// one access unit, each behind a 4-byte start code. `data` stays valid until
// the next call of nextAccessUnit.
struct AccessUnit {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool keyFrame = false;  // the unit's last NAL unit is an IDR slice
  bool hasSlice = false;  // holds a coded slice (type 1 or 5); an SEI alone does not
};

}  // namespace tavrin
