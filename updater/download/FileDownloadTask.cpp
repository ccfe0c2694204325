#include "updater/download/FileDownloadTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/UniqueFd.h"
#include "updater/net/HttpRequest.h"

namespace tavrin {

namespace {

// Writes all of `n` at `offset`, through short writes and signals.
bool writeAt(int fd, const char* data, size_t n, off_t offset) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, data, n, offset);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= size_t(w);
    offset += w;
  }
  return true;
}

}  // namespace

bool CFileDownloadTask::Init(const std::string& url, const std::string& tempFile, int32_t first, int32_t last,
                             int index, WorkGate* gate, SegmentRetry retry) {
  if (url.empty() || tempFile.empty() || first < 0 || (last != -1 && last < first)) return false;
  url_ = url;
  tempFile_ = tempFile;
  first_ = first;
  last_ = last;
  index_ = index;
  gate_ = gate;
  retry_ = retry;
  attempts_ = 0;
  return true;
}

bool CFileDownloadTask::Run() {
  if (attempts_ > 0) {
    auto pause = retry_.firstPause;
    for (int i = 1; i < attempts_ && pause < retry_.longestPause; ++i) pause *= 2;
    pause = std::min(pause, retry_.longestPause);
    WorkGate idle;
    if (!(gate_ ? gate_ : &idle)->pauseFor(pause)) return false;
  }
  ++attempts_;
  failed_ = false;
  // The file is closed before the job hears of the segment: the
  // last one is renamed and started at once, and an executable still open
  // for writing cannot be run.
  {
    UniqueFd fd(::open(tempFile_.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return false;
    off_t end = last_ == -1 ? st.st_size : off_t(last_) + 1;
    if (end <= first_ || end > st.st_size) return false;
    size_t length = size_t(end - first_);
    // Each block goes from the receive buffer into the file at its place:
    // one copy, where a mapped view cost a copy and a fault on every fresh page.
    int64_t arrived = 0;
    auto write = [this, &fd, &arrived](const char* data, size_t n) {
      if (!writeAt(fd.get(), data, n, off_t(first_) + off_t(arrived))) return false;
      arrived += int64_t(n);
      if (counter_) *counter_ += int64_t(n);
      return true;
    };
    if (!HttpGetRange(url_, first_, last_, length, write, gate_)) {
      if (counter_) *counter_ -= arrived;
      failed_ = true;
      if (attempts_ >= retry_.attempts) SigGaveUp.emit(index_);
      return false;
    }
  }
  SigDone.emit(tempFile_, index_);
  return true;
}

}  // namespace tavrin
