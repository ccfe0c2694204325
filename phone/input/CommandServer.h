#pragma once

#include <poll.h>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "phone/input/CommandHandler.h"
#include "phone/input/CommandReply.h"
#include "phone/input/InputBackend.h"
#include "platform/UniqueFd.h"
#include "common/protocol/InputProtocol.h"

namespace tavrin {

// The daemon's TCP server: accepts connections, cuts their bytes into frames,
// hands each frame to the handlers and answers it. One thread does it all.
//
// Each connection keeps its own place in its frame and its own time-outs, so
// a peer that stalls in the middle of a frame, or trickles an over-long one,
// delays nobody else. A peer that closes ends the serving once no other
// connection is left (the daemon lives as long as its clients); a failed
// accept (no descriptors left) pauses accepting for a moment and ends nothing.
class CommandServer {
 public:
  // How long the rest of a frame may take after its length word.
  static constexpr int FRAME_WAIT_SECONDS = 10;
  // How long each piece of an over-long frame being thrown away may take.
  static constexpr int DRAIN_WAIT_SECONDS = 1;
  // How long accepting pauses after accept failed for want of resources.
  static constexpr int ACCEPT_PAUSE_MS = 100;

  CommandServer() = default;
  ~CommandServer();  // closes every connection and the listening socket
  CommandServer(const CommandServer&) = delete;
  CommandServer& operator=(const CommandServer&) = delete;

  // IPv4 on 0.0.0.0:port, backlog 1.
  bool OpenSocket(uint16_t port);
  // The touch handler first; without a touch device there is nothing to serve.
  bool InitCmd(InputBackend& backend);
  // Serves frames until the last connection closes or the wait fails.
  void Loop();

  // Runs one whole frame (`length` bytes, length word included) through the
  // handlers; a malformed frame leaves the reply pending.
  void Dispatch(CommandReply& reply, const uint8_t* frame, uint32_t length);

  // Serves an already connected socket as if it had been accepted (no
  // greeting). The server owns it from now on.
  void adoptConnection(int fd);

 private:
  using Clock = std::chrono::steady_clock;

  // Where one connection stands in its byte stream.
  struct Peer {
    enum class Phase { Length, Body, Drain };
    UniqueFd fd;
    Phase phase = Phase::Length;
    uint32_t length = 0;   // Body: the frame's length word
    uint32_t toDrain = 0;  // Drain: bytes still to throw away
    Clock::time_point deadline{};  // Body, Drain: when the wait gives up
  };

  void acceptOne();
  // Reads what the peer sent and acts on it; false once the peer is gone.
  bool serve(Peer& peer, CommandReply& reply);
  // The peer's frame body arrived in one piece of `got` bytes (or not).
  void finishBody(Peer& peer, CommandReply& reply, ssize_t got);
  // Time-outs that have passed; the poll's wait until the next one.
  int expireAndNextWaitMs(Clock::time_point now);

  UniqueFd listening_;
  Clock::time_point acceptPausedUntil_{};
  std::vector<Peer> peers_;  // accept order
  std::vector<std::unique_ptr<CommandHandler>> handlers_;
  std::vector<pollfd> waitSet_;   // reused by every wait
  uint8_t buffer_[MAX_REQUEST_FRAME] = {};
};

}  // namespace tavrin
