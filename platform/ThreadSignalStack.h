#pragma once

#include <cstddef>

namespace tavrin {

// An alternate signal stack for the calling thread, for the life of this
// object (make it first thing in a thread's body). A thread that overflows
// its own stack can only run a fatal-signal handler on a stack of its own;
// the main thread's does not serve other threads. The stack is freed, and
// the thread's earlier setting restored, when the object goes. Without
// memory for it, the thread simply has none.
class ThreadSignalStack {
 public:
  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  bool active() const { return base_ != nullptr; }

 private:
  void* base_ = nullptr;  // mapping: guard page, then the stack
  size_t mapped_ = 0;
};

}  // namespace tavrin
