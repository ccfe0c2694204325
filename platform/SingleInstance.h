#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

#include "platform/UniqueFd.h"

namespace tavrin {

// The client's instance name.
constexpr const char* SINGLE_INSTANCE_MUTEX = "{678E7E53-D8DE-4B76-8007-64121773B8FE}";

// A process-wide name held as an exclusive flock on $XDG_RUNTIME_DIR/<name>.lock,
// without XDG_RUNTIME_DIR on /tmp/<name>-<uid>.lock (one per user). The lock
// goes with the process.
class SingleInstanceLock {
 public:
  explicit SingleInstanceLock(const std::string& name);
  ~SingleInstanceLock();
  SingleInstanceLock(const SingleInstanceLock&) = delete;
  SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

  static std::string pathFor(const std::string& name);

  // False when the lock file cannot be opened at all.
  bool open();
  // True when this process now holds the name; false when another one does.
  bool tryAcquire();
  // Retries until `limit` has passed.
  bool waitAcquire(std::chrono::milliseconds limit);
  bool held() const { return held_; }
  // The process that took the name last, as it wrote it into the lock
  // file; 0 when none is recorded.
  pid_t holder();
  void close();

 private:
  std::string path_;
  UniqueFd fd_;
  bool held_ = false;
};

enum class InstanceClaim { Sole, EndedOther, Failed };

// The program-entry rule: take the name; when another process holds it, end
// that process (SIGTERM) if it still runs this program, and wait up to 2 s
// for the name. Failed when the lock file or our own program name cannot be
// had.
InstanceClaim claimSingleInstance(SingleInstanceLock& lock,
                                  std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

}  // namespace tavrin
