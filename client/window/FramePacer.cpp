#include "client/window/FramePacer.h"

namespace tavrin {

FramePacer::FramePacer(int refreshHz)
    : interval_(std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(1000000 / (refreshHz > 0 ? refreshHz : 60)))) {}

FramePacer::Clock::duration FramePacer::waitAfterFrame(Clock::time_point frameStart, Clock::time_point presentStart,
                                                       Clock::time_point presentEnd, bool backlog) {
  // A present that took a quarter of a frame or more was waiting for the display.
  if (backlog || presentEnd - presentStart >= interval_ / 4) {
    scheduled_ = false;
    return Clock::duration::zero();
  }
  // A frame more than one interval behind its time starts a new schedule:
  // catching up would only run frames back to back.
  if (!scheduled_ || frameStart - due_ >= interval_) due_ = frameStart;
  scheduled_ = true;
  due_ += interval_;
  return due_ > presentEnd ? due_ - presentEnd : Clock::duration::zero();
}

}  // namespace tavrin
