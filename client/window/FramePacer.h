#pragma once

#include <chrono>

namespace tavrin {

// Keeps the main loop from spinning when presenting does not wait for the
// display refresh. When a present waited (vsync works), it adds nothing.
// Otherwise frames follow a fixed schedule, one interval apart: a frame that
// starts a little late does not push every later one back, so the loop keeps
// the rate of a phone that sends at the display's rate instead of slowly
// falling behind it.
class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // refreshHz 0 (unknown) counts as 60.
  explicit FramePacer(int refreshHz);

  // How long to sleep after a frame that began at frameStart and whose
  // present ran from presentStart to presentEnd. With `backlog` (something
  // new already waits to be drawn, such as pictures that came in a burst)
  // the next frame follows at once and a new schedule starts after it.
  Clock::duration waitAfterFrame(Clock::time_point frameStart, Clock::time_point presentStart,
                                 Clock::time_point presentEnd, bool backlog = false);
  Clock::duration interval() const { return interval_; }

 private:
  Clock::duration interval_;
  // When the frame in progress was due; none while vsync paces the loop.
  Clock::time_point due_;
  bool scheduled_ = false;
};

}  // namespace tavrin
