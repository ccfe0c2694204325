#pragma once

#include <cstdint>

#include "common/Mutex.h"
#include "common/protocol/InputProtocol.h"

namespace tavrin {

class CommandServer;

// The reply to one request frame. One record serves the whole loop; Prepare
// readies it for the next frame.
class CommandReply {
 public:
  CommandReply() = default;
  CommandReply(const CommandReply&) = delete;
  CommandReply& operator=(const CommandReply&) = delete;

  // Addresses the reply and sets it pending; false (and cleared) for a null server.
  bool Prepare(CommandServer* server, int connection);
  // Only the first result of a frame counts.
  bool SetResult(uint32_t status, const void* data, uint32_t length);
  // One send of the reply frame; a still-pending status goes out as STATUS_FAILED.
  bool Send();

  uint32_t status();

 private:
  Mutex lock_;
  CommandServer* server_ GUARDED_BY(lock_) = nullptr;
  int connection_ GUARDED_BY(lock_) = -1;
  uint8_t payload_[MAX_REPLY_PAYLOAD] = {};
  uint32_t payloadLength_ GUARDED_BY(lock_) = 0;
  uint32_t status_ GUARDED_BY(lock_) = 0;
  uint8_t frame_[MAX_REPLY_FRAME] = {};
};

}  // namespace tavrin
