/*
 * Watches a TCP connection to host:port on its own thread and reports its loss at most once. start
 * ends any earlier watch, makes a non-blocking eventfd and launches run. run connects, waits up to
 * five seconds for the exact greeting, sets watching_, then waits for the peer to close and only
 * then calls lost_. stop writes the eventfd to wake run's polls, joins and clears state; since it
 * joins, it must not be called from lost_, which runs on that thread.
 */
#include "client/net/DaemonWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/protocol/InputProtocol.h"
#include "platform/Log.h"
#include "platform/net/Socket.h"

namespace tavrin {

namespace {
constexpr const char* LOG_TAG = "TavrinMirrorClient";
constexpr std::chrono::milliseconds CONNECT_WITHIN{3000};
constexpr std::chrono::milliseconds GREETING_WITHIN{5000};
}  // namespace

DaemonWatch::~DaemonWatch() { stop(); }

bool DaemonWatch::start(const std::string& host, uint16_t port, std::function<void()> lost) {
  // Joining the earlier thread first is required: assigning to a still-joinable std::thread
  // terminates the process.
  stop();
  wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return false;
  stopping_ = false;
  lost_ = std::move(lost);
  try {
    thread_ = std::thread([this, host, port] { run(host, port); });
  } catch (const std::system_error&) {
    wake_.reset();
    return false;
  }
  return true;
}

void DaemonWatch::stop() {
  stopping_ = true;
  if (wake_) {
    const uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }
  // The eventfd is reset only after the join, so the thread never polls a descriptor that is gone.
  if (thread_.joinable()) thread_.join();
  wake_.reset();
  watching_ = false;
  lost_ = nullptr;
}

void DaemonWatch::run(const std::string& host, uint16_t port) {
  Connection connection =
      connectWithTimeout(host.c_str(), port, CONNECT_WITHIN, [this] { return stopping_.load(); });
  if (!connection.fd) {
    if (!stopping_)
      logFileLine(LOG_TAG, "input daemon %s:%u not watched: %s", host.c_str(), unsigned(port),
                  connection.error.text().c_str());
    return;
  }
  const int fd = connection.fd.get();
  // Index 0 is the daemon, index 1 the stop wake; any wake event ends run without calling lost_.
  pollfd waits[2] = {{fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};

  // The greeting tells the daemon from a forward with nobody behind it.
  char greeting[INPUT_GREETING_SIZE] = {};
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + GREETING_WITHIN;
  while (got < INPUT_GREETING_SIZE && !stopping_) {
    // Time left before the deadline, e.g. 4200 ms gives poll a 4200 ms limit; zero or less means
    // the greeting came too late.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (poll(waits, 2, int(left.count())) < 0 && errno != EINTR) break;
    if (waits[1].revents) return;
    if (!waits[0].revents) continue;
    ssize_t n = recv(fd, greeting + got, INPUT_GREETING_SIZE - got, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  if (stopping_) return;
  // Short, late or different bytes mean no watch: run returns before watching_ is set, so lost_ is
  // never called.
  if (got != INPUT_GREETING_SIZE || std::memcmp(greeting, INPUT_GREETING, INPUT_GREETING_SIZE) != 0) {
    logFileLine(LOG_TAG, "input daemon %s:%u not watched: no greeting", host.c_str(), unsigned(port));
    return;
  }
  watching_ = true;

  for (;;) {
    if (poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      // Nothing more can be watched; that is not the daemon's loss.
      logFileLine(LOG_TAG, "input daemon watch ends: %s", std::strerror(errno));
      break;
    }
    if (waits[1].revents || stopping_) break;
    if (!waits[0].revents) continue;
    char scratch[64];
    ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    // Bytes after the greeting are read and thrown away; only end of stream or a hard recv error
    // counts as a loss.
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
    logFileLine(LOG_TAG, "input daemon %s:%u went away: %s", host.c_str(), unsigned(port),
                n == 0 ? "connection closed" : std::strerror(errno));
    watching_ = false;
    if (lost_) lost_();
    break;
  }
  watching_ = false;
}

}  // namespace tavrin
