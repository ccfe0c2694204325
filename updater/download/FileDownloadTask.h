#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "updater/base/Signal.h"
#include "updater/download/ThreadPool.h"

namespace tavrin {

// Fetches one segment of a job's temporary file straight into a mapped view
// of exactly that segment.
class CFileDownloadTask : public CThreadTask {
 public:
  // last = -1: to the end of the file. `gate` (the pool's) lets the transfer
  // pause and be cancelled.
  bool Init(const std::string& url, const std::string& tempFile, int32_t first, int32_t last, int index,
            WorkGate* gate = nullptr);
  // False without retry when the temporary file is gone or cannot be mapped;
  // false with retry when the transfer failed.
  bool Run() override;
  // Bytes are added to `counter` as they arrive; a failed transfer takes its
  // bytes back out, since its retry fetches them again.
  void countBytes(std::shared_ptr<std::atomic<int64_t>> counter) { counter_ = std::move(counter); }
  bool ShouldRetry() override { return failed_; }

  int index() const { return index_; }
  int32_t first() const { return first_; }
  int32_t last() const { return last_; }

  // (temporary file, segment index), on the worker thread after a good transfer.
  Signal<const std::string&, int> SigDone;

 private:
  std::string url_;
  std::string tempFile_;
  int32_t first_ = 0;
  int32_t last_ = -1;
  int index_ = 0;
  bool failed_ = false;
  WorkGate* gate_ = nullptr;
  std::shared_ptr<std::atomic<int64_t>> counter_;
};

}  // namespace tavrin
