#pragma once

// The phone's side of an adb "sync:" stream, on files under a folder that
// stands for the phone's root.
//
// Requests are [id:4][length:4 LE][data], in any cut of the stream:
//   "STAT" path            -> "STAT" mode size mtime   (all 0 when missing)
//   "SEND" "path,mode"     then "DATA" bytes ... and "DONE" mtime (no data)
//                          -> "OKAY" 0 | "FAIL" length message
//   "RECV" path            -> "DATA" bytes ... "DONE" 0 | "FAIL" length message
//   "LIST" path            -> "DONE" 0 0 0 0           (nothing listed)
//   "QUIT"                 -> the stream ends

#include <cstdint>
#include <string>

namespace tavrin::simphone {

class SyncSession {
 public:
  explicit SyncSession(std::string root) : root_(std::move(root)) {}
  ~SyncSession();
  SyncSession(const SyncSession&) = delete;
  SyncSession& operator=(const SyncSession&) = delete;

  // Takes the next bytes of the stream and returns the bytes to answer.
  std::string feed(const std::string& bytes);
  // After "QUIT" or a failure: the stream should be closed.
  bool finished() const { return finished_; }

  // Where a phone path lives on this computer; empty for a path that is not
  // absolute or that climbs out with "..".
  std::string localPath(const std::string& phonePath) const;

 private:
  std::string handle(uint32_t id, const std::string& data);
  std::string fail(const std::string& message);
  std::string beginSend(const std::string& pathAndMode);
  std::string finishSend(uint32_t mtime);
  void dropPartial();

  std::string root_;
  std::string buffer_;
  bool finished_ = false;
  // The file being received: written beside its target and renamed over it
  // at "DONE", so a program running from the target keeps its old image.
  int sendFd_ = -1;
  std::string sendTemp_;
  std::string sendTarget_;
  uint32_t sendMode_ = 0;
};

}  // namespace tavrin::simphone
