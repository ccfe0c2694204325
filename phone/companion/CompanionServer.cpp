/*
 * Runs one single-threaded poll loop over the TCP listener, the UDP responder and each accepted
 * caller. A caller's bytes pile up in its pending buffer; parseCall cuts complete calls off the
 * front, answerCall turns each into a reply, and sendAll writes it, blocking under the socket's
 * send time-out. A caller is dropped on close, error, a malformed message, an unfinished call over
 * the pending limit, or silence past the idle limit. A datagram that begins with the probe text
 * gets the fixed answer sent back to its sender.
 */
#include "phone/companion/CompanionServer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/protocol/DiscoveryProtocol.h"

namespace tavrin::companion {

namespace {

using Clock = std::chrono::steady_clock;

// sizeof on a character array counts the terminating NUL; the -1 leaves it out of both the match
// and the answer.
constexpr size_t PROBE_SIZE = sizeof DISCOVERY_PROBE - 1;
constexpr size_t ANSWER_SIZE = sizeof DISCOVERY_ANSWER - 1;

bool sendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A zero-length send, or any error including the time-out, ends the write; the caller is then
    // dropped.
    if (n <= 0) return false;  // includes the listener's send time-out
    sent += size_t(n);
  }
  return true;
}

}  // namespace

bool isDiscoveryProbe(const uint8_t* data, size_t size) {
  // A prefix match: a longer datagram that starts with the probe still counts.
  return size >= PROBE_SIZE && std::memcmp(data, DISCOVERY_PROBE, PROBE_SIZE) == 0;
}

bool CompanionServer::open(uint32_t address, uint16_t appPort, uint16_t discoveryPort, std::string* error) {
  ListenOptions options;
  options.address = address;
  options.backlog = 8;
  // A one-second send time-out bounds how long one slow reader can hold up the whole loop inside
  // sendAll.
  options.sendTimeout = std::chrono::seconds(1);
  options.noDelay = true;
  Connection server = listenTcp(appPort, options);
  if (!server.fd) {
    *error = "TCP port " + std::to_string(appPort) + ": " + server.error.text();
    return false;
  }
  listener_ = std::move(server.fd);

  UniqueFd udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  int one = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(discoveryPort);
  local.sin_addr.s_addr = htonl(address);
  // If this fails, listener_ is already open; the message uses errno from whichever of the three
  // calls failed.
  if (!udp || setsockopt(udp.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(udp.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    *error = "UDP port " + std::to_string(discoveryPort) + ": " + std::strerror(errno);
    return false;
  }
  responder_ = std::move(udp);
  return true;
}

void CompanionServer::accept() {
  // Non-blocking, so a connection that vanished between poll and accept cannot stall the loop.
  int fd = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;  // gone again, or out of descriptors: the callers already here go on
  UniqueFd caller(fd);
  // Over the limit, `caller` closes the new connection on return.
  if (callers_.size() >= limits_.maxConnections) return;  // closed at once
  // Replies go out blocking, bounded by the listener's send time-out.
  int flags = fcntl(fd, F_GETFL);
  // Only sends block; serve reads with MSG_DONTWAIT, so reads still never wait.
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // lastHeard starts at acceptance, so a caller that never speaks is dropped after one idle
  // period.
  callers_.push_back({std::move(caller), {}, Clock::now()});
}

void CompanionServer::answerProbe() {
  // A longer datagram is cut to 2048 bytes, which does not matter since only its prefix is
  // checked.
  uint8_t data[2048];
  sockaddr_in from{};
  socklen_t fromSize = sizeof from;
  ssize_t n = recvfrom(responder_.get(), data, sizeof data, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                       &fromSize);
  if (n <= 0 || !isDiscoveryProbe(data, size_t(n))) return;
  sendto(responder_.get(), DISCOVERY_ANSWER, ANSWER_SIZE, MSG_NOSIGNAL | MSG_DONTWAIT,
         reinterpret_cast<sockaddr*>(&from), fromSize);
}

bool CompanionServer::serve(Caller& caller) {
  uint8_t buffer[4096];
  // One read of at most 4096 bytes per wakeup; poll is level-triggered, so anything left wakes the
  // next round.
  ssize_t n = recv(caller.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) return false;
  caller.lastHeard = Clock::now();
  caller.pending.insert(caller.pending.end(), buffer, buffer + n);
  for (;;) {
    ThriftCall call = parseCall(caller.pending.data(), caller.pending.size());
    if (call.status == ThriftCall::Status::Invalid) return false;
    // A partial call is kept only up to maxPending bytes (64 KiB by default); below that, only the
    // idle limit ends it.
    if (call.status == ThriftCall::Status::Incomplete) return caller.pending.size() <= limits_.maxPending;
    // Cut off before answering, so the next pass parses the next pipelined call, or finds none and
    // returns.
    caller.pending.erase(caller.pending.begin(), caller.pending.begin() + ptrdiff_t(call.consumed));
    bool drop = false;
    std::vector<uint8_t> reply = answerCall(call, facts_, &drop);
    if (drop) return false;
    if (!reply.empty() && !sendAll(caller.fd.get(), reply)) return false;
  }
}

void CompanionServer::run() {
  for (;;) {
    std::vector<pollfd> fds{{listener_.get(), POLLIN, 0}, {responder_.get(), POLLIN, 0}};
    auto now = Clock::now();
    // The wait is the time left until the nearest caller's idle deadline, and at most one idle
    // period.
    auto wait = limits_.idle;
    for (const Caller& c : callers_) {
      fds.push_back({c.fd.get(), POLLIN, 0});
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(c.lastHeard + limits_.idle - now));
    }
    // duration_cast truncates to milliseconds, so one is added to wake just past the deadline
    // rather than just before it. For example, 4.6 ms left becomes 4, and poll waits 5.
    int ready = poll(fds.data(), fds.size(), int(std::max<int64_t>(wait.count(), 0)) + 1);
    if (ready < 0 && errno != EINTR) return;
    now = Clock::now();
    // Callers first: those accepted below are not in `fds` yet.
    for (size_t i = callers_.size(); i-- > 0;) {
      const short events = fds[2 + i].revents;
      bool keep = true;
      if (events & (POLLIN | POLLHUP | POLLERR)) keep = serve(callers_[i]);
      // Checked on every pass, with or without events; serve refreshes lastHeard whenever data
      // arrives.
      if (keep && now - callers_[i].lastHeard >= limits_.idle) keep = false;
      if (!keep) callers_.erase(callers_.begin() + ptrdiff_t(i));
    }
    if (fds[1].revents & POLLIN) answerProbe();
    // A caller accepted here joins fds only on the next pass.
    if (fds[0].revents & POLLIN) accept();
  }
}

}  // namespace tavrin::companion
