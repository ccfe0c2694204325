#pragma once

#include <cstdint>

namespace tavrin {

// What the capture server sends after each picture on the video connection:
// an access unit delimiter (nal_ref_idc 0, primary_pic_type 7) behind a
// 4-byte start code, then three zero bytes. It lets the client finish the
// picture at once instead of waiting for the next picture's first start code.
inline constexpr uint8_t ACCESS_UNIT_DELIMITER_TRAILER[9] = {0x00, 0x00, 0x00, 0x01, 0x09,
                                                             0xF0, 0x00, 0x00, 0x00};

}  // namespace tavrin
