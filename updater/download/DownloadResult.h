#pragma once

#include <cstring>
#include <string>

namespace tavrin {

// The step of a download job that failed.
enum class DownloadFault {
  None,
  Address,     // not an http:// address, or no file name in its path
  Folder,      // the download folder cannot be made
  Head,        // the HEAD request failed (no answer, an error status, no length)
  EmptyFile,   // the server's file is empty
  TempFile,    // the temporary file cannot be opened or sized
  SegmentMap,  // the segment map cannot be opened, sized or mapped
  NoWorkers,   // the pool has no threads to run segments
  Rename,      // the finished download cannot take its final name
};

// What a job's step came to: success, or the failing step with the errno its
// system call left (0 where none failed: an HTTP answer, an empty file).
class DownloadResult {
 public:
  DownloadResult() = default;
  static DownloadResult failed(DownloadFault fault, int error = 0) { return DownloadResult(fault, error); }

  explicit operator bool() const { return fault_ == DownloadFault::None; }
  DownloadFault fault() const { return fault_; }
  int error() const { return error_; }

  // For the log: "rename: Is a directory".
  std::string describe() const {
    std::string text = name(fault_);
    if (error_ != 0) text += std::string(": ") + std::strerror(error_);
    return text;
  }

  static const char* name(DownloadFault fault) {
    switch (fault) {
      case DownloadFault::None: return "ok";
      case DownloadFault::Address: return "address";
      case DownloadFault::Folder: return "download folder";
      case DownloadFault::Head: return "HEAD request";
      case DownloadFault::EmptyFile: return "empty file";
      case DownloadFault::TempFile: return "temporary file";
      case DownloadFault::SegmentMap: return "segment map";
      case DownloadFault::NoWorkers: return "no workers";
      case DownloadFault::Rename: return "rename";
    }
    return "?";
  }

 private:
  DownloadResult(DownloadFault fault, int error) : fault_(fault), error_(error) {}

  DownloadFault fault_ = DownloadFault::None;
  int error_ = 0;
};

}  // namespace tavrin
