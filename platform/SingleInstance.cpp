#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ProcessList.h"

namespace tavrin {

SingleInstanceLock::SingleInstanceLock(const std::string& name) : path_(pathFor(name)) {}

SingleInstanceLock::~SingleInstanceLock() { close(); }

std::string SingleInstanceLock::pathFor(const std::string& name) {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir && *dir) return std::string(dir) + "/" + name + ".lock";
  // /tmp is shared: with one file for all, another user's lock, which we may
  // not open, would keep every client of ours from starting.
  return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

bool SingleInstanceLock::open() {
  if (fd_) return true;
  fd_.reset(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  return bool(fd_);
}

bool SingleInstanceLock::tryAcquire() {
  if (held_) return true;
  if (!open()) return false;
  held_ = flock(fd_.get(), LOCK_EX | LOCK_NB) == 0;
  if (held_) {
    // Who holds the name, for the one that comes next.
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd_.get(), 0) == 0) (void)!pwrite(fd_.get(), pid.data(), pid.size(), 0);
  }
  return held_;
}

pid_t SingleInstanceLock::holder() {
  if (!open()) return 0;
  char text[32] = {};
  ssize_t n = pread(fd_.get(), text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  char* end = nullptr;
  long pid = std::strtol(text, &end, 10);
  return end != text && pid > 0 && pid <= INT32_MAX ? pid_t(pid) : 0;
}

bool SingleInstanceLock::waitAcquire(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!tryAcquire()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SingleInstanceLock::close() {
  fd_.reset();
  held_ = false;
}

InstanceClaim claimSingleInstance(SingleInstanceLock& lock, std::chrono::milliseconds wait) {
  if (!lock.open()) return InstanceClaim::Failed;
  if (lock.tryAcquire()) return InstanceClaim::Sole;
  std::string own = ownProgramName();
  if (own.empty()) return InstanceClaim::Failed;
  // The holder of this very lock, not the first process of our name: that
  // may be another user's, or one of another runtime folder's session.
  // The name is checked too, as the recorded id may have been reused.
  const pid_t other = lock.holder();
  if (other > 0 && other != getpid() && programNameOf(other) == own) kill(other, SIGTERM);
  // The other process may already be gone or may be stopping; either way we
  // carry on, holding the name if it came free in time.
  lock.waitAcquire(wait);
  return InstanceClaim::EndedOther;
}

}  // namespace tavrin
