/*
 * Wraps the socket calls so each returns a Connection holding either an open descriptor or a
 * NetError. The error names the call and carries the errno taken right where that call failed.
 * connectWithTimeout connects a non-blocking socket, waits with poll and then restores blocking
 * mode. listenTcp sets every option before bind and listen, so accepted sockets inherit them.
 */
#include "platform/net/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin {

namespace {

// The descriptor is left empty, so callers can test either fd or error.
Connection failed(int code, const char* call) { return Connection{UniqueFd(), NetError{code, call}}; }

}  // namespace

std::string NetError::text() const { return std::string(call) + ": " + std::strerror(code); }

Connection connectWithTimeout(const char* host, uint16_t port, std::chrono::milliseconds timeout,
                              const std::function<bool()>& cancelled) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  const char* text = (host && *host) ? host : "127.0.0.1";
  if (inet_pton(AF_INET, text, &address.sin_addr) != 1) return failed(EINVAL, "inet_pton");

  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return failed(errno, "socket");
  // Non-blocking only while connecting, so an unreachable host cannot hold
  // the caller for the system's minutes-long connect time-out.
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return failed(errno, "fcntl");
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINPROGRESS) return failed(errno, "connect");
    // Without a cancelled callback, poll waits the whole time left. With one, each wait is capped
    // at 50 ms and a zero result loops until the deadline. A 2 s timeout is then about 40 short
    // polls, each preceded by a cancel check. EINTR always retries.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    pollfd p{fd.get(), POLLOUT, 0};
    int r;
    do {
      if (cancelled && cancelled()) return failed(ECANCELED, "connect");
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int64_t wait = std::max<int64_t>(0, left.count());
      if (cancelled) wait = std::min<int64_t>(wait, 50);
      r = poll(&p, 1, int(wait));
    } while ((r < 0 && errno == EINTR) || (r == 0 && cancelled && std::chrono::steady_clock::now() < deadline));
    if (r < 0) return failed(errno, "poll");
    if (r == 0) return failed(ETIMEDOUT, "connect");
    int error = 0;
    socklen_t len = sizeof error;
    // Writability only means the connect finished; SO_ERROR tells whether it succeeded or, for
    // example, was refused.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0) return failed(errno, "getsockopt");
    if (error != 0) return failed(error, "connect");
  }
  // Restoring the saved flags hands back a blocking socket.
  if (fcntl(fd.get(), F_SETFL, flags) != 0) return failed(errno, "fcntl");
  return Connection{std::move(fd), {}};
}

Connection listenTcp(uint16_t port, const ListenOptions& options) {
  UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return failed(errno, "socket");
  int one = 1;
  if (setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return failed(errno, "setsockopt");
  if (options.sendTimeout.count() > 0) {
    // Milliseconds are split for timeval; 1500 ms becomes 1 s and 500000 µs.
    timeval t{time_t(options.sendTimeout.count() / 1000), suseconds_t(options.sendTimeout.count() % 1000 * 1000)};
    if (setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t) != 0) return failed(errno, "setsockopt");
  }
  if (options.noDelay && setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
    return failed(errno, "setsockopt");
  if (options.noLinger) {
    linger off{0, 0};
    if (setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &off, sizeof off) != 0) return failed(errno, "setsockopt");
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // loopbackOnly wins over address, whatever address holds.
  address.sin_addr.s_addr = htonl(options.loopbackOnly ? INADDR_LOOPBACK : options.address);
  address.sin_port = htons(port);
  if (bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failed(errno, "bind");
  if (listen(fd.get(), options.backlog) != 0) return failed(errno, "listen");
  return Connection{std::move(fd), {}};
}

}  // namespace tavrin
