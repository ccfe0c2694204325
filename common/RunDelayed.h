#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace tavrin {

// One function run once on a thread of its own after a delay. The owner
// keeps the thread: cancel() (and the destructor) ends a wait that is not
// over yet without running the function, or waits for a function already
// running, so whatever the function uses may go as soon as cancel returns.
class DelayedRun {
 public:
  DelayedRun() = default;
  ~DelayedRun() { cancel(); }
  DelayedRun(const DelayedRun&) = delete;
  DelayedRun& operator=(const DelayedRun&) = delete;

  // False when a run is still owned (cancel it first) or no thread could be started.
  bool start(std::function<void()> function, std::chrono::milliseconds delay);
  void cancel();

 private:
  std::mutex waitMutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace tavrin
