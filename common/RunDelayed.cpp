#include "common/RunDelayed.h"

#include <system_error>

namespace tavrin {

bool DelayedRun::start(std::function<void()> function, std::chrono::milliseconds delay) {
  if (!function || thread_.joinable()) return false;
  try {
    thread_ = std::jthread([this, function = std::move(function), delay](std::stop_token stop) {
      {
        std::unique_lock lock(waitMutex_);
        // Returns at the end of the delay or as soon as a stop is asked for.
        wake_.wait_for(lock, stop, delay, [] { return false; });
        if (stop.stop_requested()) return;
      }
      function();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void DelayedRun::cancel() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
}

}  // namespace tavrin
