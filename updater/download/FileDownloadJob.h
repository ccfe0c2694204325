#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/UniqueFd.h"
#include "updater/base/RefObject.h"
#include "updater/base/Signal.h"
#include "updater/download/DownloadResult.h"
#include "updater/download/FileDownloadTask.h"

namespace tavrin {

class CConfigMaster;
class CThreadPool;
class MessageLoop;

// Segments are a fixed 512 KiB. The segment map only means something for
// this size, so downloads left by earlier runs stay resumable; the page size
// would give 32 KiB segments and sixteen times the requests.
constexpr uint32_t SEGMENT_SIZE = 512 * 1024;

// One file of the update list, fetched in segments by the pool's workers
// into a temporary file of its full size, with what is done kept on disk:
//
//   <folder>/<name>.zq        the download, pre-sized, written in place
//   <folder>/<name>.zq.cfg    one byte per segment: 0 missing, 0x80 complete
//   <folder>/<name>.zq.redic  the address in use (no line end)
//   <folder>/<name>           the finished file (the .zq renamed)
//
// A later run with the same folder resumes from these with the saved address.
//
// Threading: Init, Start and OnSegmentDone run on the dialog's thread (the
// loop's); workers reach OnSegmentDone only through the loop's blocking
// send, so the counters and the map are touched by that thread alone.
class CFileDownloadJob : public refobject {
 public:
  CFileDownloadJob(CThreadPool& pool, const CConfigMaster& config);
  ~CFileDownloadJob() override;

  bool Init(int id, MessageLoop* dialog, const std::string& url, const std::string& folder, int64_t crc);
  // Prepares the files and queues the missing segments; on failure, which
  // step failed (the address, folder, HEAD, an empty file, the files, the
  // pool), and nothing is queued.
  DownloadResult Start();
  void OnSegmentDone(const std::string& tempFile, int index);
  // A segment used up its attempts: the job ends without its file. What
  // arrived stays (temporary file, segment map, saved address) for the next
  // run to resume.
  void OnSegmentGaveUp(int index);
  void setSegmentRetry(const SegmentRetry& retry) { retry_ = retry; }

  // (id, final file path, crc) when the last segment is in and the file has
  // its final name; (id, "", crc) when the job gave up or the rename failed,
  // so nothing is run for it.
  Signal<int, const std::string&, int64_t> SigFinished;
  // Why the job ended without its file (Rename, with errno); success while
  // it runs, after it delivered, and after a segment gave up.
  const DownloadResult& outcome() const { return outcome_; }

  int id() const { return id_; }
  const std::string& url() const { return url_; }
  int total() const { return total_; }
  // Of the file's bytes, how many are in: whole segments from earlier runs
  // and every byte that arrived since, counted as it arrives. Any thread.
  int64_t receivedBytes() const { return received_->load(); }
  int64_t size() const { return size_; }
  int percent() const;
  int done() const { return done_; }

 private:
  DownloadResult PrepareFiles(uint32_t size);
  DownloadResult CreateTasks(uint32_t size);
  void closeMap();
  void finish();

  CThreadPool& pool_;
  const CConfigMaster& config_;
  int id_ = 0;
  int64_t crc_ = 0;
  MessageLoop* dialog_ = nullptr;
  std::string url_;
  std::string folder_;
  std::string tempFile_;
  std::string mapFile_;
  int total_ = 0;
  int done_ = 0;
  int64_t size_ = 0;
  std::shared_ptr<std::atomic<int64_t>> received_ = std::make_shared<std::atomic<int64_t>>(0);
  bool finished_ = false;
  DownloadResult outcome_;
  SegmentRetry retry_;
  UniqueFd mapFd_;
  unsigned char* map_ = nullptr;
  size_t mapLength_ = 0;
};

// Name and extension of the address path's last element ("" for none).
std::string urlFileName(const std::string& url);

}  // namespace tavrin
