#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "updater/base/RefObject.h"
#include "updater/download/FileDownloadJob.h"
#include "updater/download/FileDownloadTask.h"
#include "updater/download/ThreadPool.h"

namespace tavrin {

class CConfigMaster;
class MessageLoop;

// Downloads the list's files one after the other, each in parallel
// segments on a pool of five workers, and reports to the dialog.
//
// Threading: everything here runs on the dialog's thread (the loop's).
class CFileDownloadMaster : public refobject {
 public:
  static constexpr int POOL_THREADS = 5;
  using FinishedSlot = std::function<void(int, const std::string&, int64_t)>;

  explicit CFileDownloadMaster(const CConfigMaster& config);
  ~CFileDownloadMaster() override;

  bool Init(MessageLoop* dialog);
  // Receives every finished file after the master itself (the install stage).
  void ConnectFinished(FinishedSlot slot) { onDownloaded_ = std::move(slot); }
  // Queues a file; starts it at once when nothing is downloading.
  bool AddJob(int id, const std::string& url, const std::string& folder, int64_t crc);
  // How the segments of jobs added from now on are retried.
  void setSegmentRetry(const SegmentRetry& retry) { retry_ = retry; }
  void OnJobFinished(int id, const std::string& path, int64_t crc);
  void Stop();

  CThreadPool* pool() { return pool_.get(); }
  bool running() const { return running_; }
  // The running download's share in, 0 to 100, by bytes; none when nothing runs.
  std::optional<int> progressPercent() const;

 private:
  void startPending();

  const CConfigMaster& config_;
  MessageLoop* dialog_ = nullptr;
  Ref<CThreadPool> pool_;
  FinishedSlot onDownloaded_;
  std::deque<Ref<CFileDownloadJob>> pending_;
  SegmentRetry retry_;
  std::vector<Ref<CFileDownloadJob>> started_;
  bool running_ = false;
};

}  // namespace tavrin
