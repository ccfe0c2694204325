/*
 * Fetches one listed file in fixed segments on the pool's workers, straight into a pre-sized
 * temporary file, and keeps a one-byte-per-segment map and the address in use beside it so a later
 * run can resume. Start runs first: it resolves the address, calls PrepareFiles to size the
 * temporary file and map the segment map, then CreateTasks to queue only the unmarked segments.
 * Each task's signals reach OnSegmentDone or OnSegmentGaveUp on the dialog's loop. There done_ is
 * counted up and the map is marked, until finish renames the file and emits SigFinished.
 */
#include "updater/download/FileDownloadJob.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/WholeFile.h"
#include "updater/base/MessageLoop.h"
#include "updater/download/FileDownloadTask.h"
#include "updater/download/ThreadPool.h"
#include "updater/list/ConfigMaster.h"
#include "updater/net/HttpRequest.h"
#include "updater/net/UrlParser.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// The byte a finished segment gets in the map; CreateTasks treats any nonzero byte as done.
constexpr unsigned char SEGMENT_COMPLETE = 0x80;

// A missing or unreadable file reads as "", which Start takes as nothing to resume.
std::string readWhole(const std::string& path) { return readWholeFile(path).value_or(""); }

bool writeWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

// Adds one '/' only when missing, so "dl" and "dl/" both give "dl/"; an empty folder stays empty.
std::string withSlash(const std::string& folder) {
  return !folder.empty() && folder.back() != '/' ? folder + "/" : folder;
}

}  // namespace

// Takes the text after the path's last '/': "/pkg/a.exe" gives "a.exe", a path ending in '/' gives
// "", and an address the parser refuses gives "".
std::string urlFileName(const std::string& url) {
  CUrlParser parser;
  if (!parser.split(url)) return {};
  const std::string& path = parser.path();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

CFileDownloadJob::CFileDownloadJob(CThreadPool& pool, const CConfigMaster& config) : pool_(pool), config_(config) {}

CFileDownloadJob::~CFileDownloadJob() { closeMap(); }

bool CFileDownloadJob::Init(int id, MessageLoop* dialog, const std::string& url, const std::string& folder,
                            int64_t crc) {
  // Refuses a job with no HTTP address or no folder, so Start is never reached with either empty.
  if (url.empty() || !isHttpUrl(url) || folder.empty()) return false;
  id_ = id;
  dialog_ = dialog;
  url_ = url;
  folder_ = withSlash(folder);
  crc_ = crc;
  return true;
}

DownloadResult CFileDownloadJob::Start() {
  using R = DownloadResult;
  if (url_.empty() || folder_.empty()) return R::failed(DownloadFault::Address);
  std::error_code ec;
  // The error is only used as the errno when the folder still is not a directory afterwards;
  // otherwise ENOTDIR is reported.
  fs::create_directories(folder_, ec);
  if (!fs::is_directory(folder_)) return R::failed(DownloadFault::Folder, ec ? ec.value() : ENOTDIR);
  std::string name = urlFileName(url_);
  if (name.empty()) return R::failed(DownloadFault::Address);
  // The three side files share this stem; finish later strips the three characters of ".zq" to get
  // the final name.
  tempFile_ = folder_ + name + ".zq";
  mapFile_ = tempFile_ + ".cfg";
  std::string redirectFile = tempFile_ + ".redic";

  bool resuming = false;
  std::string saved = readWhole(redirectFile);
  // A saved address means an earlier run started this file: it is reused, and the temporary file
  // and map are kept for resuming.
  if (!saved.empty() && isHttpUrl(saved)) {
    url_ = saved;
    resuming = true;
  }
  uint32_t size = 0;
  std::string finalUrl;
  // HttpHead fills in the length and the address after redirects; a zero length is refused, since
  // no segment could be made.
  if (!HttpHead(url_, size, finalUrl)) return R::failed(DownloadFault::Head);
  if (size == 0) return R::failed(DownloadFault::EmptyFile);
  // A fresh start drops any old temporary file and map and saves the resolved address, so the next
  // run resumes against the same place.
  if (!resuming) {
    url_ = finalUrl;
    fs::remove(tempFile_, ec);
    fs::remove(mapFile_, ec);
    writeWhole(redirectFile, url_);
  }
  if (R r = PrepareFiles(size); !r) return r;
  if (R r = CreateTasks(size); !r) return r;

  DownloadItem item;
  // Only posted when the configuration knows the id; the item's name travels with the message.
  if (dialog_ && config_.FindItem(id_, item)) dialog_->postMessage({WM_DOWNLOAD_STARTED, 0, 0, item.name});
  // Every segment was already in (a run that ended between its last two
  // steps): nothing will report, so finish from here.
  if (done_ == total_ && dialog_) {
    // Posted rather than called here, so finish runs after Start has returned to the caller; the
    // reference keeps the job alive until then.
    Ref<CFileDownloadJob> self(this);
    dialog_->post([self] { self->finish(); });
  }
  return {};
}

DownloadResult CFileDownloadJob::PrepareFiles(uint32_t size) {
  using R = DownloadResult;
  closeMap();
  {
    // Scoped so the temporary file is closed before the map is opened; tasks reopen it by path.
    UniqueFd fd(::open(tempFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) return R::failed(DownloadFault::TempFile, errno);
    struct stat st {};
    int rc = fstat(fd.get(), &st) == 0 ? 0 : errno;
    // A size mismatch also means the segment map no longer describes this file, so it is removed
    // and rebuilt with every segment missing.
    if (rc == 0 && st.st_size != off_t(size)) {
      // Blocks are reserved, not just a sparse length: a full disk must fail
      // here, not part way through a segment.
      if (st.st_size < off_t(size)) {
        rc = posix_fallocate(fd.get(), 0, off_t(size));
        // File systems without fallocate support fall back to a plain length change.
        if (rc == EOPNOTSUPP || rc == EINVAL) rc = ftruncate(fd.get(), off_t(size)) == 0 ? 0 : errno;
      } else {
        // The file shrank on the server: old bytes past its end would stay
        // in the finished file.
        rc = ftruncate(fd.get(), off_t(size)) == 0 ? 0 : errno;
      }
      std::error_code ec;
      fs::remove(mapFile_, ec);
    }
    if (rc != 0) return R::failed(DownloadFault::TempFile, rc);
  }
  // Rounds up: a size of 1,200,000 gives 3 segments, two of 524,288 bytes and a last one of
  // 151,424.
  size_t total = (size_t(size) + SEGMENT_SIZE - 1) / SEGMENT_SIZE;
  mapFd_.reset(::open(mapFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!mapFd_) return R::failed(DownloadFault::SegmentMap, errno);
  struct stat st {};
  if (fstat(mapFd_.get(), &st) != 0) return R::failed(DownloadFault::SegmentMap, errno);
  // One byte per segment; bytes added by growing the file read as 0, missing.
  if (st.st_size != off_t(total) && ftruncate(mapFd_.get(), off_t(total)) != 0)
    return R::failed(DownloadFault::SegmentMap, errno);
  // A shared mapping, so each mark in map_ goes to the .cfg file without an explicit write.
  void* view = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, mapFd_.get(), 0);
  if (view == MAP_FAILED) return R::failed(DownloadFault::SegmentMap, errno);
  map_ = static_cast<unsigned char*>(view);
  mapLength_ = total;
  return {};
}

DownloadResult CFileDownloadJob::CreateTasks(uint32_t size) {
  if (pool_.ThreadCount() <= 0) return DownloadResult::failed(DownloadFault::NoWorkers);
  if (!map_) return DownloadResult::failed(DownloadFault::SegmentMap);
  // The loops below read this copy of the map.
  std::vector<unsigned char> map(map_, map_ + mapLength_);
  uint32_t full = size / SEGMENT_SIZE;
  Ref<CFileDownloadJob> self(this);
  MessageLoop* dialog = dialog_;
  int created = 0;
  // A task that fails Init, or that the pool refuses, is not counted in created, and so it is
  // counted as done below.
  auto add = [&](int index, int32_t first, int32_t last) {
    Ref<CFileDownloadTask> task(new CFileDownloadTask);
    if (!task->Init(url_, tempFile_, first, last, index, &pool_.gate(), retry_)) return;
    task->countBytes(received_);
    // The signals fire on the worker thread; the blocking send runs the handler on the loop
    // thread, and the captured reference keeps the job alive for it.
    task->SigDone.connect([self, dialog](const std::string& tempFile, int i) {
      if (dialog) dialog->send([self, tempFile, i] { self->OnSegmentDone(tempFile, i); });
    });
    task->SigGaveUp.connect([self, dialog](int i) {
      if (dialog) dialog->send([self, i] { self->OnSegmentGaveUp(i); });
    });
    if (pool_.AddTask(task)) ++created;
  };
  size_ = size;
  int64_t resumed = 0;
  // Segments already marked add their length: a whole segment below full, the remainder for the
  // tail; with 1,200,000 bytes and the tail marked, 151,424 bytes are counted.
  for (size_t i = 0; i < mapLength_; ++i)
    if (map[i] != 0) resumed += i < full ? int64_t(SEGMENT_SIZE) : int64_t(size - full * SEGMENT_SIZE);
  received_->store(resumed);
  for (uint32_t i = 0; i < full; ++i)
    if (map[i] == 0) add(int(i), int32_t(i * SEGMENT_SIZE), int32_t(i * SEGMENT_SIZE + SEGMENT_SIZE - 1));
  // The tail segment is open-ended (-1); with 1,200,000 bytes it is index 2 from 1,048,576. Sizes
  // that are an exact multiple have no tail.
  if (uint64_t(full) * SEGMENT_SIZE < size && map[full] == 0) add(int(full), int32_t(full * SEGMENT_SIZE), -1);
  total_ = int(mapLength_);
  // With 3 segments and one marked from an earlier run, 2 are created and done_ starts at 1.
  done_ = total_ - created;
  return {};
}

void CFileDownloadJob::OnSegmentDone(const std::string& tempFile, int index) {
  // After a give-up or a finish, late reports change nothing.
  if (finished_) return;
  ++done_;
  // By segments, as the engine always reported; the dialog also reads the
  // bytes in between (percent()).
  if (dialog_) dialog_->postMessage({WM_DOWNLOAD_PROGRESS, 0, intptr_t(done_) * 100 / total_, {}});
  // Marked before finishing too: should the rename fail, the next run finds
  // every segment in and only renames.
  if (map_ && index >= 0 && size_t(index) < mapLength_) map_[index] = SEGMENT_COMPLETE;
  (void)tempFile;
  // Greater-or-equal, so a repeated report past the total still ends in one finish, which
  // finished_ guards.
  if (done_ >= total_) finish();
}

int CFileDownloadJob::percent() const {
  if (size_ <= 0) return 0;
  // Byte share clamped to 0..100: 600,000 of 1,200,000 gives 50.
  return int(std::min<int64_t>(100, std::max<int64_t>(0, receivedBytes()) * 100 / size_));
}

void CFileDownloadJob::OnSegmentGaveUp(int) {
  if (finished_) return;
  // Set first, so the remaining segments' reports are ignored; the empty path tells listeners
  // there is nothing to run.
  finished_ = true;
  // The segment map is a shared mapping: what it records is in the file.
  closeMap();
  SigFinished.emit(id_, std::string(), crc_);
}

void CFileDownloadJob::finish() {
  if (finished_) return;
  finished_ = true;
  // "/d/a.exe.zq" becomes "/d/a.exe".
  std::string finalPath = tempFile_.substr(0, tempFile_.size() - 3);
  if (std::rename(tempFile_.c_str(), finalPath.c_str()) != 0) {
    // Something stands at the final name (a directory, a file we may not
    // replace): the download stays whole under its temporary name, with its
    // map and address, and nothing is run from a path that is not it.
    outcome_ = DownloadResult::failed(DownloadFault::Rename, errno);
    closeMap();
    SigFinished.emit(id_, std::string(), crc_);
    return;
  }
  // The map and the saved address are only removed once the file has its final name.
  closeMap();
  std::error_code ec;
  fs::remove(mapFile_, ec);
  fs::remove(tempFile_ + ".redic", ec);
  SigFinished.emit(id_, finalPath, crc_);
}

// May be called more than once: after the first call map_ is null and munmap is skipped.
void CFileDownloadJob::closeMap() {
  if (map_) munmap(map_, mapLength_);
  map_ = nullptr;
  mapLength_ = 0;
  mapFd_.reset();
}

}  // namespace tavrin
