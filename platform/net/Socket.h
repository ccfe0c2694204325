#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/UniqueFd.h"

// The socket primitives every program uses: a connect that cannot hang, a listener with its options, and failures carried as
// values with the errno of the call that failed (a later close or shutdown
// cannot overwrite it).
namespace tavrin {

// Why a socket call failed: the errno it left and which call it was.
struct NetError {
  int code = 0;
  const char* call = "";
  explicit operator bool() const { return code != 0; }
  // "connect: Connection refused"
  std::string text() const;
};

// Success, or the socket error that prevented it; what std::expected<void,
// NetError> would be, which C++20 does not have.
class [[nodiscard]] NetStatus {
 public:
  NetStatus() = default;  // success
  NetStatus(NetError error) : error_(error) {}
  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const NetError& error() const { return error_; }

 private:
  NetError error_;
};

// A connected socket, or the error that kept it from being one.
struct Connection {
  UniqueFd fd;
  NetError error;
};

// A blocking TCP socket connected to host:port (IPv4 dotted text; empty or
// null is 127.0.0.1) within `timeout`. EINVAL for a host that is no address,
// ETIMEDOUT when the time ran out.
// `cancelled`, when given, is asked every 50 ms while the connect waits; when
// it says yes the connect fails with ECANCELED.
Connection connectWithTimeout(const char* host, uint16_t port, std::chrono::milliseconds timeout,
                              const std::function<bool()>& cancelled = {});

struct ListenOptions {
  bool loopbackOnly = false;  // 127.0.0.1 instead of `address`
  uint32_t address = 0;       // IPv4, host byte order; 0: every address
  int backlog = 1;
  // Applied to the listening socket, so accepted connections inherit them.
  std::chrono::milliseconds sendTimeout{0};  // 0: sends may block
  bool noDelay = false;                      // TCP_NODELAY
  bool noLinger = false;                     // SO_LINGER off
};

// A listening TCP socket on `port` (0: a free one) with SO_REUSEADDR, so a
// restarted server gets its port back at once.
Connection listenTcp(uint16_t port, const ListenOptions& options = {});

}  // namespace tavrin
