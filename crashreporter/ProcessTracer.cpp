/*
 * Attaches to every thread of a process with ptrace, keeps them stopped while the tracer lives,
 * and reads their registers and memory. The constructor lists /proc/<pid>/task repeatedly and
 * seizes each new thread; seize interrupts it and waits for its event stop, remembering any signal
 * seen first. Memory is read through /proc/<pid>/mem by readSome and read, registers through
 * ptrace requests. The destructor closes the memory file and detaches each thread, passing back
 * its remembered signal.
 */
#include "crashreporter/ProcessTracer.h"

#include <dirent.h>
#include <elf.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace tavrin {

namespace {

std::vector<pid_t> listTasks(pid_t pid) {
  std::vector<pid_t> tids;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (!d) return tids;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long tid = std::strtol(e->d_name, &end, 10);
    // Only all-digit names count as thread ids; "." and ".." parse to 0 and are skipped.
    if (tid > 0 && end && *end == '\0') tids.push_back(pid_t(tid));
  }
  closedir(d);
  return tids;
}

}  // namespace

ProcessTracer::ProcessTracer(pid_t pid) : pid_(pid) {
  if (pid <= 0) return;
  // Threads may start while we attach; list again until a pass finds none new.
  for (int pass = 0; pass < 100; ++pass) {
    bool added = false;
    for (pid_t tid : listTasks(pid)) {
      bool known = std::any_of(threads_.begin(), threads_.end(),
                               [tid](const Thread& t) { return t.tid == tid; });
      if (!known && seize(tid)) added = true;
    }
    if (!added) break;
  }
  // The leader first, then by id.
  std::sort(threads_.begin(), threads_.end(), [pid](const Thread& a, const Thread& b) {
    // Puts the leader before every other thread, then orders the rest by ascending tid.
    return (a.tid == pid) != (b.tid == pid) ? a.tid == pid : a.tid < b.tid;
  });
  if (threads_.empty()) return;
  std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  memFd_.reset(::open(mem.c_str(), O_RDONLY | O_CLOEXEC));
}

bool ProcessTracer::seize(pid_t tid) {
  if (ptrace(PTRACE_SEIZE, tid, nullptr, nullptr) != 0) return false;
  // PTRACE_SEIZE leaves the thread running; this interrupt is what stops it, and when it fails the
  // thread is let go.
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) {
    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    return false;
  }
  Thread thread{tid, 0};
  for (;;) {
    int status = 0;
    pid_t r = waitpid(tid, &status, __WALL);
    if (r < 0 && errno == EINTR) continue;
    if (r != tid || !WIFSTOPPED(status)) return false;  // gone while attaching
    // Our interrupt, or a group stop: either holds the thread.
    if ((status >> 16) == PTRACE_EVENT_STOP) break;
    // A signal on its way in: keep it for the detach and wait for our own
    // stop, which is still pending.
    thread.pendingSignal = WSTOPSIG(status);
    if (ptrace(PTRACE_CONT, tid, nullptr, nullptr) != 0) return false;
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
  }
  threads_.push_back(thread);
  return true;
}

ProcessTracer::~ProcessTracer() {
  memFd_.reset();
  for (const Thread& t : threads_)
    ptrace(PTRACE_DETACH, t.tid, nullptr, reinterpret_cast<void*>(intptr_t(t.pendingSignal)));
}

std::vector<pid_t> ProcessTracer::threads() const {
  std::vector<pid_t> tids;
  for (const Thread& t : threads_) tids.push_back(t.tid);
  return tids;
}

size_t ProcessTracer::readSome(uint64_t addr, void* out, size_t len) const {
  if (!memFd_) return 0;
  size_t done = 0;
  while (done < len) {
    // The file offset is the target's address; a zero or failed read ends the loop, so the count
    // stops at the first unreadable byte.
    ssize_t n = pread(memFd_.get(), static_cast<char*>(out) + done, len - done, off_t(addr + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

bool ProcessTracer::read(uint64_t addr, void* out, size_t len) const {
  return readSome(addr, out, len) == len;
}

bool ProcessTracer::registers(pid_t tid, user_regs_struct& regs) const {
  return ptrace(PTRACE_GETREGS, tid, nullptr, &regs) == 0;
}

bool ProcessTracer::fpRegisters(pid_t tid, user_fpregs_struct& regs) const {
  return ptrace(PTRACE_GETFPREGS, tid, nullptr, &regs) == 0;
}

std::vector<uint8_t> ProcessTracer::extendedState(pid_t tid) const {
  std::vector<uint8_t> state(64 * 1024);
  iovec io{state.data(), state.size()};
  if (ptrace(PTRACE_GETREGSET, tid, reinterpret_cast<void*>(NT_X86_XSTATE), &io) != 0) return {};
  // The kernel shortens iov_len to the size it filled.
  state.resize(io.iov_len);
  return state;
}

}  // namespace tavrin
