#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tavrin {

// Where a pool's workers stop while their pool is suspended: between tasks
// and between the blocks of a transfer. Threads cannot be suspended from
// outside on Linux, so they suspend themselves here. Cancelling opens the
// gate for good and tells running transfers to give up.
class WorkGate {
 public:
  void suspend() {
    std::lock_guard<std::mutex> hold(lock_);
    suspended_ = true;
  }
  void resume() {
    std::lock_guard<std::mutex> hold(lock_);
    suspended_ = false;
    open_.notify_all();
  }
  void cancel() {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_.store(true);
    open_.notify_all();
  }
  bool cancelled() const { return cancelled_.load(); }
  bool suspended() const {
    std::lock_guard<std::mutex> hold(lock_);
    return suspended_;
  }
  // Waits while suspended; false once cancelled.
  bool pass() {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    open_.wait(hold, [&] { return !suspended_ || cancelled_.load(); });
    --waiting_;
    return !cancelled_.load();
  }
  // Waits `pause` (a retry's back-off) unless cancelled first; false once cancelled.
  bool pauseFor(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> hold(lock_);
    open_.wait_for(hold, pause, [&] { return cancelled_.load(); });
    return !cancelled_.load();
  }
  // Threads held at the gate right now.
  int waiting() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable open_;
  bool suspended_ = false;  // guarded by lock_
  int waiting_ = 0;  // guarded by lock_
  std::atomic<bool> cancelled_{false};
};

}  // namespace tavrin
