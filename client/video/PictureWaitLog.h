#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tavrin {

// How long each shown picture waited in the frame queue, one line per picture
// in <$TAVRIN_LOG_DIR>/<fileName>:
//
//   <when it was taken for display, ms of CLOCK_MONOTONIC> <wait in µs>
//
// Without $TAVRIN_LOG_DIR nothing is opened or written.
class PictureWaitLog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PictureWaitLog(const std::string& fileName);
  ~PictureWaitLog();
  PictureWaitLog(const PictureWaitLog&) = delete;
  PictureWaitLog& operator=(const PictureWaitLog&) = delete;

  bool enabled() const { return file_ != nullptr; }
  void add(Clock::time_point shownAt, Clock::duration waited);

 private:
  FILE* file_ = nullptr;
};

}  // namespace tavrin
