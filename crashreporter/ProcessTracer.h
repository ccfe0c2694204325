#pragma once

#include <sys/types.h>
#include <sys/user.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/UniqueFd.h"

namespace tavrin {

// Holds every thread of another process stopped under ptrace for as long as
// it lives, and reads the process's memory and registers meanwhile. Threads
// that appear while attaching are caught too. Detaches (and hands back any
// signal that arrived meanwhile) when destroyed.
class ProcessTracer {
 public:
  explicit ProcessTracer(pid_t pid);
  ~ProcessTracer();
  ProcessTracer(const ProcessTracer&) = delete;
  ProcessTracer& operator=(const ProcessTracer&) = delete;

  // False when the process could not be traced at all.
  bool attached() const { return !threads_.empty() && bool(memFd_); }
  pid_t pid() const { return pid_; }
  // The stopped threads, the leader first.
  std::vector<pid_t> threads() const;

  // Reads len bytes at addr; false unless all of them were read.
  bool read(uint64_t addr, void* out, size_t len) const;
  // As read(), but may stop short; returns the number of bytes read.
  size_t readSome(uint64_t addr, void* out, size_t len) const;

  bool registers(pid_t tid, user_regs_struct& regs) const;
  bool fpRegisters(pid_t tid, user_fpregs_struct& regs) const;
  // The extended state (AVX and later) in the XSAVE layout; empty when the
  // processor or kernel has none.
  std::vector<uint8_t> extendedState(pid_t tid) const;

 private:
  struct Thread {
    pid_t tid;
    int pendingSignal;  // arrived while attaching; returned at detach
  };
  bool seize(pid_t tid);

  pid_t pid_;
  UniqueFd memFd_;
  std::vector<Thread> threads_;
};

}  // namespace tavrin
