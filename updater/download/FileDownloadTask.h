#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "updater/base/Signal.h"
#include "updater/download/ThreadPool.h"

namespace tavrin {

// How often a failed segment is tried again, and the pauses between: each
// pause doubles, up to the longest. A server that fails every request (an
// error answer, a reset, a range ignored) then draws a handful of requests,
// not thousands a second.
struct SegmentRetry {
  int attempts = 6;  // transfers in all, the first included
  std::chrono::milliseconds firstPause{500};
  std::chrono::milliseconds longestPause{8000};
};

// Fetches one segment of a job's temporary file, writing each received block
// at its place in the file.
class CFileDownloadTask : public CThreadTask {
 public:
  // last = -1: to the end of the file. `gate` (the pool's) lets the transfer
  // pause and be cancelled.
  bool Init(const std::string& url, const std::string& tempFile, int32_t first, int32_t last, int index,
            WorkGate* gate = nullptr, SegmentRetry retry = {});
  // False without retry when the temporary file is gone or shorter than the segment;
  // false with retry when the transfer failed, until the attempts are used
  // up (SigGaveUp then). A retry first waits its pause.
  bool Run() override;
  // Bytes are added to `counter` as they arrive; a failed transfer takes its
  // bytes back out, since its retry fetches them again.
  void countBytes(std::shared_ptr<std::atomic<int64_t>> counter) { counter_ = std::move(counter); }
  bool ShouldRetry() override { return failed_ && attempts_ < retry_.attempts; }

  int index() const { return index_; }
  int32_t first() const { return first_; }
  int32_t last() const { return last_; }

  // (temporary file, segment index), on the worker thread after a good transfer.
  Signal<const std::string&, int> SigDone;
  // (segment index), on the worker thread when the last attempt failed.
  Signal<int> SigGaveUp;

 private:
  std::string url_;
  std::string tempFile_;
  int32_t first_ = 0;
  int32_t last_ = -1;
  int index_ = 0;
  bool failed_ = false;
  int attempts_ = 0;  // transfers tried
  WorkGate* gate_ = nullptr;
  std::shared_ptr<std::atomic<int64_t>> counter_;
  SegmentRetry retry_;
};

}  // namespace tavrin
