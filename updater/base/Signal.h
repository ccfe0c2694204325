#pragma once

#include <functional>
#include <vector>

#include "common/Mutex.h"

namespace tavrin {

// A list of receivers called synchronously, in connection order, on the
// emitting thread. The list has a lock of its own; receivers are called
// outside it, so a receiver may connect further ones.
template <typename... Args>
class Signal {
 public:
  using Slot = std::function<void(Args...)>;

  void connect(Slot slot) {
    MutexLock hold(lock_);
    slots_.push_back(std::move(slot));
  }
  void disconnectAll() {
    MutexLock hold(lock_);
    slots_.clear();
  }
  void emit(Args... args) const {
    std::vector<Slot> slots;
    {
      MutexLock hold(lock_);
      slots = slots_;
    }
    for (auto& slot : slots) slot(args...);
  }

 private:
  mutable Mutex lock_;
  std::vector<Slot> slots_ GUARDED_BY(lock_);
};

}  // namespace tavrin
