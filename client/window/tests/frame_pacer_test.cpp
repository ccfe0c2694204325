#include <gtest/gtest.h>

#include "client/window/FramePacer.h"

using namespace tavrin;
using namespace std::chrono_literals;

TEST(FramePacer, WaitsOnlyWhenPresentDidNotWait) {
  using namespace std::chrono;
  FramePacer pacer(0);  // unknown rate counts as 60 Hz
  EXPECT_EQ(duration_cast<microseconds>(pacer.interval()).count(), 16666);
  FramePacer::Clock::time_point t0{};
  // Present returned at once after 2 ms of work: sleep the rest of the frame.
  EXPECT_EQ(duration_cast<microseconds>(pacer.waitAfterFrame(t0, t0 + 2ms, t0 + 2ms + 100us)).count(), 16666 - 2100);
  // Present waited for the display: add nothing.
  EXPECT_EQ(pacer.waitAfterFrame(t0, t0 + 1ms, t0 + 16ms).count(), 0);
  // A slow frame without vsync: no wait either.
  EXPECT_EQ(pacer.waitAfterFrame(t0, t0 + 20ms, t0 + 20ms).count(), 0);
}

// Without vsync, frames keep a fixed schedule: one that starts late (the sleep
// overslept) does not delay every later one; one far behind starts afresh.
TEST(FramePacer, KeepsItsScheduleWhenAFrameStartsLateAndCatchesUpABacklog) {
  using namespace std::chrono;
  FramePacer pacer(50);  // 20 ms frames
  FramePacer::Clock::time_point t0{};
  struct Frame {
    milliseconds start, work;
    int waitMs;
    bool backlog = false;
  } frames[] = {
      {0ms, 2ms, 18},   // due at 20
      {21ms, 2ms, 17},  // woke 1 ms late: still due at 40
      {43ms, 5ms, 12},  // due at 60
      {60ms, 25ms, 0},  // a slow frame: due at 80, already past
      {85ms, 1ms, 14},  // 5 ms behind: due at 100
      {150ms, 1ms, 19}, // far behind: a new schedule, due at 170
      {170ms, 2ms, 0, true},   // pictures wait: the next frame at once
      {172ms, 2ms, 0, true},
      {174ms, 2ms, 18},        // caught up: a new schedule from here, due at 194
      {194ms, 2ms, 18},
  };
  for (const auto& f : frames) {
    auto end = t0 + f.start + f.work;
    EXPECT_EQ(duration_cast<milliseconds>(pacer.waitAfterFrame(t0 + f.start, end, end, f.backlog)).count(), f.waitMs)
        << "frame at " << f.start.count() << " ms";
  }
}
