#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/UniqueFd.h"

namespace tavrin {

// Watches the phone's input daemon over a second, idle connection of its
// own. The daemon greets it and then leaves it alone; when the daemon ends,
// or the forward to it breaks, this connection ends with it. The input
// helper's own connection cannot say so: a multi-touch there reports
// success whatever became of it.
//
// The connect, the greeting and the wait run on the watch's thread, and
// `lost` is called there, at most once per start and only after the
// greeting: a daemon that never greeted the watch is not watched, so a
// watch that could not begin never reports a loss.
class DaemonWatch {
 public:
  DaemonWatch() = default;
  ~DaemonWatch();
  DaemonWatch(const DaemonWatch&) = delete;
  DaemonWatch& operator=(const DaemonWatch&) = delete;

  // Ends an earlier watch, then watches host:port. False when no thread
  // could be had.
  bool start(const std::string& host, uint16_t port, std::function<void()> lost);
  // Ends the watch and closes its connection; once it returns, `lost` is
  // not running and will not be called.
  void stop();
  // True while the greeted connection is watched.
  bool watching() const { return watching_.load(); }

 private:
  void run(const std::string& host, uint16_t port);

  std::thread thread_;
  UniqueFd wake_;  // eventfd: stop() wakes the thread's waits
  std::atomic<bool> stopping_{false};
  std::atomic<bool> watching_{false};
  std::function<void()> lost_;
};

}  // namespace tavrin
