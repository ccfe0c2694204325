#pragma once

#include <chrono>

#include <atomic>

#include "phone/daemon/DaemonCommands.h"

namespace tavrin {

// The daemon's command server: a listening TCP socket (on loopback unless
// TAVRIN_LISTEN_ADDRESS asks for more), one connection at a time, one
// command per connection, answered with a 9-byte word and closed.
class ControlCenter {
 public:
  // A command must arrive whole within `commandTimeout` of its first byte, or
  // the connection is dropped unanswered: one slow or stalled peer must not
  // keep the daemon from everyone else.
  static constexpr std::chrono::milliseconds COMMAND_TIMEOUT{2000};

  ControlCenter(int port, IProgramControl& programs, std::chrono::milliseconds commandTimeout = COMMAND_TIMEOUT)
      : port_(port), programs_(programs), commandTimeout_(commandTimeout) {}
  ~ControlCenter();
  ControlCenter(const ControlCenter&) = delete;
  ControlCenter& operator=(const ControlCenter&) = delete;

  // Socket, options, bind, listen; false (with its log line) on failure.
  bool init();
  // Serves until stop() or a failed wait; false when the loop ended on an error.
  bool run();
  // Sets the stop flag and closes both sockets; safe from another thread.
  void stop();

 private:
  void work();
  // Reads `size` bytes unless the command's deadline passes first.
  bool readAll(void* data, size_t size, std::chrono::steady_clock::time_point deadline);
  bool sendAll(const void* data, size_t size);
  void closeClient();

  std::atomic<bool> stopFlag_{false};
  std::atomic<int> listenSocket_{-1};
  std::atomic<int> clientSocket_{-1};
  const int port_;
  IProgramControl& programs_;
  const std::chrono::milliseconds commandTimeout_;
};

}  // namespace tavrin
