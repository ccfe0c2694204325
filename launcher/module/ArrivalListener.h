#pragma once

// The listener thread behind device-arrival events. For each arrival its
// source reports it signals kind 0 at once, then runs the USB check up to
// five times (200 ms after each check that is not RESULT_OK) and signals
// kind 1 with the last code. A signal asks the owner, through `notify`, for
// one delivery on its main loop; signals that come before that delivery has
// taken the event merge into it, and it reports the latest kind and value.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "launcher/module/ArrivalSource.h"
#include "platform/UniqueFd.h"

namespace tavrin {

constexpr int ARRIVAL_CHECKS = 5;
constexpr std::chrono::milliseconds ARRIVAL_CHECK_PAUSE{200};

enum ArrivalKind : int { ARRIVAL_USB = 0, ARRIVAL_ADB = 1 };

struct ArrivalEvent {
  int kind = ARRIVAL_USB;
  int value = 0;
};

class ArrivalListener {
 public:
  ArrivalListener(std::unique_ptr<ArrivalSource> source, std::function<int()> check, std::function<void()> notify);
  ~ArrivalListener();
  ArrivalListener(const ArrivalListener&) = delete;
  ArrivalListener& operator=(const ArrivalListener&) = delete;

  // Starts the thread; false when the source or the wake-up descriptor
  // could not be opened (no events then).
  bool start();
  // Wakes the thread (also out of a pause between checks), lets a running
  // check finish and joins it. Safe to call twice.
  void stop();

  // The delivery's side: the latest kind and value; the next signal asks
  // for a delivery again.
  ArrivalEvent take();

 private:
  void run();
  void handleArrival();
  void signal(int kind, int value);
  // Sleeps `pause` unless stop() comes first; false when stopping.
  bool pause(std::chrono::milliseconds pause);

  std::unique_ptr<ArrivalSource> source_;
  std::function<int()> check_;
  std::function<void()> notify_;
  UniqueFd wake_;
  std::thread thread_;
  std::mutex lock_;
  ArrivalEvent event_;
  bool pending_ = false;
};

}  // namespace tavrin
