/*
 * Runs a background thread that waits on an arrival source and on an eventfd used as a stop
 * signal, and turns each reported arrival into events for the owner. start() creates the eventfd
 * once and launches run(); stop() writes to the eventfd and joins the thread. For each arrival the
 * thread signals, then runs the check with pauses that the same eventfd can cut short. signal()
 * and take() share event_ and pending_ under lock_, so notify_ fires once per event that take()
 * has collected.
 */
#include "launcher/module/ArrivalListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "launcher/setup/ResultCodes.h"

namespace tavrin {

ArrivalListener::ArrivalListener(std::unique_ptr<ArrivalSource> source, std::function<int()> check,
                                 std::function<void()> notify)
    : source_(std::move(source)), check_(std::move(check)), notify_(std::move(notify)) {}

ArrivalListener::~ArrivalListener() { stop(); }

bool ArrivalListener::start() {
  if (thread_.joinable()) return true;
  if (!source_ || source_->descriptor() < 0) return false;
  // Created only on the first start; later calls to start reuse the same descriptor.
  if (!wake_) wake_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake_) return false;
  thread_ = std::thread([this] { run(); });
  return true;
}

void ArrivalListener::stop() {
  if (!thread_.joinable()) return;
  uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  thread_.join();
}

ArrivalEvent ArrivalListener::take() {
  std::lock_guard<std::mutex> hold(lock_);
  pending_ = false;
  return event_;
}

void ArrivalListener::signal(int kind, int value) {
  bool due;
  {
    std::lock_guard<std::mutex> hold(lock_);
    event_.kind = kind;
    // A USB signal leaves value as it was, so take() can report kind 0 together with the previous
    // check's code.
    if (kind == ARRIVAL_ADB) event_.value = value;
    // Notify only when the last event has been taken; otherwise this update merges into the
    // delivery already requested.
    due = !pending_;
    pending_ = true;
  }
  if (due) notify_();
}

bool ArrivalListener::pause(std::chrono::milliseconds pause) {
  pollfd wake{wake_.get(), POLLIN, 0};
  auto end = std::chrono::steady_clock::now() + pause;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // Returns true only once the whole pause has elapsed; on EINTR the loop recomputes the time
    // left from the fixed end point.
    int n = ::poll(&wake, 1, int(left.count()));
    if (n > 0) return false;
    if (n < 0 && errno != EINTR) return false;
  }
}

void ArrivalListener::handleArrival() {
  signal(ARRIVAL_USB, 0);
  int result = RESULT_FAILED;
  for (int i = 0; i < ARRIVAL_CHECKS; ++i) {
    result = check_();
    if (result == RESULT_OK) break;
    if (!pause(ARRIVAL_CHECK_PAUSE)) return;  // shutting down: nobody waits for the result
  }
  signal(ARRIVAL_ADB, result);
}

void ArrivalListener::run() {
  pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {source_->descriptor(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The wake descriptor is checked before the source, so stop wins even when arrivals are
    // pending.
    if (fds[0].revents) return;
    if (fds[1].revents & (POLLERR | POLLNVAL)) return;
    if (!(fds[1].revents & POLLIN)) continue;
    // One arrival at a time: the next waits until these checks are done.
    for (int arrivals = source_->takeArrivals(); arrivals > 0; --arrivals) {
      handleArrival();
      pollfd wake{wake_.get(), POLLIN, 0};
      // A zero-timeout poll between arrivals lets stop() end a batch early, e.g. after the first
      // of 3 reported arrivals.
      if (::poll(&wake, 1, 0) > 0) return;
    }
  }
}

}  // namespace tavrin
