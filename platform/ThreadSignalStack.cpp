#include "platform/ThreadSignalStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace tavrin {

namespace {
// Room for the crash hand-off after an overflow, whatever the processor's
// signal frame (AVX-512 state makes it several KiB).
size_t stackSize() {
  long minimum = sysconf(_SC_MINSIGSTKSZ);
  return std::max<size_t>(64 * 1024, minimum > 0 ? size_t(minimum) * 4 : 0);
}
}  // namespace

ThreadSignalStack::ThreadSignalStack() {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t size = (stackSize() + page - 1) / page * page;
  void* base = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return;
  // A guard page below, so a handler that overflows this stack faults too.
  mprotect(base, page, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(base) + page;
  stack.ss_size = size;
  if (sigaltstack(&stack, nullptr) != 0) {
    munmap(base, size + page);
    return;
  }
  base_ = base;
  mapped_ = size + page;
}

ThreadSignalStack::~ThreadSignalStack() {
  if (!base_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  munmap(base_, mapped_);
}

}  // namespace tavrin
