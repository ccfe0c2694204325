#pragma once

#include <atomic>
#include <utility>

namespace tavrin {

// The updater's reference-counted base: objects shared between the dialog's
// thread and the worker threads live until their last reference goes.
class refobject {
 public:
  void AddRef() const { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 protected:
  refobject() = default;
  virtual ~refobject() = default;
  refobject(const refobject&) = delete;
  refobject& operator=(const refobject&) = delete;

 private:
  mutable std::atomic<long> refs_{0};
};

// One counted reference; copies add one, destruction releases it.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(T* object) : p_(object) {  // NOLINT: a fresh object becomes counted here
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) : Ref(o.p_) {}
  template <typename U>
  Ref(const Ref<U>& o) : Ref(o.get()) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~Ref() { reset(); }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

template <typename T, typename... Args>
Ref<T> makeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace tavrin
