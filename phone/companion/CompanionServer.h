#pragma once

// The companion's two sockets in one single-threaded loop: the AppInfo
// service on TCP (several callers at once, each with its own buffer and
// idle time-out, none able to hold up the others) and the discovery
// responder on UDP.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "phone/companion/CompanionService.h"
#include "platform/net/Socket.h"

namespace tavrin::companion {

// A probe is a datagram that begins with the probe text; anything else gets
// no answer, so the responder never echoes strangers' traffic.
bool isDiscoveryProbe(const uint8_t* data, size_t size);

struct ServerLimits {
  size_t maxConnections = 16;
  size_t maxPending = 64 * 1024;              // bytes of one unfinished call
  std::chrono::milliseconds idle{10000};      // a caller silent this long is dropped
};

class CompanionServer {
 public:
  CompanionServer(IPhoneFacts& facts, ServerLimits limits = {}) : facts_(facts), limits_(limits) {}

  // TCP `appPort` and UDP `discoveryPort` on `address` (host order; 0 every
  // address). The responder takes broadcasts only when bound to every
  // address. False with the failing call in `error`.
  bool open(uint32_t address, uint16_t appPort, uint16_t discoveryPort, std::string* error);
  // Serves until a wait fails for good.
  void run();

 private:
  struct Caller {
    UniqueFd fd;
    std::vector<uint8_t> pending;
    std::chrono::steady_clock::time_point lastHeard;
  };
  void accept();
  void answerProbe();
  // False when the caller is done with (closed, broken, over a limit).
  bool serve(Caller& caller);

  IPhoneFacts& facts_;
  ServerLimits limits_;
  UniqueFd listener_;
  UniqueFd responder_;
  std::vector<Caller> callers_;
};

}  // namespace tavrin::companion
