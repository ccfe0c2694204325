#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/protocol/LittleEndian.h"

// The event channel from the capture server to the client. Each message,
// little-endian:
//
//   0       4       8            length
//   +-------+-------+------------+
//   |length | type  |  payload   |   length counts the 8-byte header too
//   +-------+-------+------------+
//
// A rotation message is type MSG_ROTATION with one payload byte, the
// rotation 0..3 (length 9). The client never writes on the channel.
namespace tavrin {

constexpr int32_t MSG_ROTATION = 1;

constexpr uint32_t EVENT_HEADER_SIZE = 8;
// Larger lengths cannot come from the phone; they mean a broken stream.
constexpr uint32_t EVENT_MAX_MESSAGE = 1u << 20;

struct EventHeader {
  uint32_t length;  // the whole message
  int32_t type;
};

// The header at `p` (EVENT_HEADER_SIZE bytes); none when its length is below
// the header's own size or above EVENT_MAX_MESSAGE, since then message
// boundaries are lost.
inline std::optional<EventHeader> parseEventHeader(const uint8_t* p) {
  EventHeader h{readLe32(p), static_cast<int32_t>(readLe32(p + 4))};
  if (h.length < EVENT_HEADER_SIZE || h.length > EVENT_MAX_MESSAGE) return std::nullopt;
  return h;
}

inline std::array<uint8_t, EVENT_HEADER_SIZE + 1> rotationMessage(uint8_t rotation) {
  std::array<uint8_t, EVENT_HEADER_SIZE + 1> m{};
  writeLe32(m.data(), EVENT_HEADER_SIZE + 1);
  writeLe32(m.data() + 4, static_cast<uint32_t>(MSG_ROTATION));
  m[EVENT_HEADER_SIZE] = rotation;
  return m;
}

}  // namespace tavrin
