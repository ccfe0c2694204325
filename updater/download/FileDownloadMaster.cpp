/*
 * Runs the list's downloads one job at a time on a shared five-worker pool. AddJob builds and
 * queues a job, and startPending starts queued jobs until one starts. Each job's SigFinished comes
 * back to OnJobFinished, which clears running_, logs why a file is missing, starts the next job
 * and tells the dialog whether this was the last download. running_ and the back of started_
 * together name the job in progress.
 */
#include "updater/download/FileDownloadMaster.h"

#include "platform/Log.h"
#include "updater/base/MessageLoop.h"
#include "updater/net/UrlParser.h"

namespace tavrin {

namespace {
constexpr char LOG_TAG[] = "TavrinUpdate";
}  // namespace

CFileDownloadMaster::CFileDownloadMaster(const CConfigMaster& config) : config_(config) {}

CFileDownloadMaster::~CFileDownloadMaster() { Stop(); }

bool CFileDownloadMaster::Init(MessageLoop* dialog) {
  dialog_ = dialog;
  pool_ = Ref<CThreadPool>(new CThreadPool);
  return pool_->Start(POOL_THREADS);
}

bool CFileDownloadMaster::AddJob(int id, const std::string& url, const std::string& folder, int64_t crc) {
  // Without Init there is no pool, and no job can be made.
  if (url.empty() || !isHttpUrl(url) || folder.empty() || !pool_) return false;
  Ref<CFileDownloadJob> job(new CFileDownloadJob(*pool_, config_));
  if (!job->Init(id, dialog_, url, folder, crc)) return false;
  job->setSegmentRetry(retry_);
  // The master's own slot is connected first; onDownloaded_ is only attached when already set, so
  // ConnectFinished must be called before AddJob.
  job->SigFinished.connect([this](int i, const std::string& path, int64_t c) { OnJobFinished(i, path, c); });
  if (onDownloaded_) job->SigFinished.connect(onDownloaded_);
  pending_.push_back(job);
  if (!running_) startPending();
  return true;
}

// A job that fails to start must not stall the queue: the next one is tried
// at once, so one missing package never keeps the later ones from coming.
void CFileDownloadMaster::startPending() {
  // Jobs whose Start fails are kept in started_ but never run, and the loop moves on to the next
  // one.
  while (!running_ && !pending_.empty()) {
    Ref<CFileDownloadJob> job = pending_.front();
    pending_.pop_front();
    started_.push_back(job);
    DownloadResult started = job->Start();
    if (!started) logLine(LOG_TAG, "download of %s not started: %s", job->url().c_str(), started.describe().c_str());
    running_ = bool(started);
  }
}

void CFileDownloadMaster::OnJobFinished(int id, const std::string& path, int64_t) {
  running_ = false;
  // started_.back() is the job that just ended, since only one runs at a time; its outcome
  // explains a rename failure, and is success after a give-up.
  if (path.empty() && !started_.empty()) {
    const DownloadResult& outcome = started_.back()->outcome();
    if (!outcome) logLine(LOG_TAG, "download %d ended without its file: %s", id, outcome.describe().c_str());
  }
  if (!pending_.empty()) {
    // The second field is 0 while more downloads follow and 1 for the last.
    if (dialog_) dialog_->postMessage({WM_DOWNLOAD_FINISHED, 0, 0, {}});
    startPending();
    // Everything left failed to start: this was the last download after all.
    if (!running_ && dialog_) dialog_->postMessage({WM_DOWNLOAD_FINISHED, 1, 0, {}});
  } else if (dialog_) {
    dialog_->postMessage({WM_DOWNLOAD_FINISHED, 1, 0, {}});
  }
}

std::optional<int> CFileDownloadMaster::progressPercent() const {
  // Also empty when the last job failed to start, since running_ is then false.
  if (!running_ || started_.empty()) return std::nullopt;
  return started_.back()->percent();
}

void CFileDownloadMaster::Stop() {
  pending_.clear();
  started_.clear();
  if (pool_) {
    pool_->Clear();
    // Workers get three seconds to end on their own; Kill then cancels any transfer still in
    // flight and joins.
    pool_->Stop(std::chrono::milliseconds(3000));
    pool_->Kill();
    pool_.reset();
  }
  running_ = false;
}

}  // namespace tavrin
