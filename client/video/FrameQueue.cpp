#include "client/video/FrameQueue.h"

namespace tavrin {

void FrameQueue::allocate(uint32_t capacity) {
  std::vector<AvFramePtr> slots;
  slots.reserve(capacity);
  for (uint32_t i = 0; i < capacity; ++i) slots.push_back(makeAvFrame());
  std::vector<Clock::time_point> times(capacity);
  MutexLock guard(lock_);
  slots_.swap(slots);
  pushedAt_.swap(times);
  capacity_ = capacity;
  readIndex_ = 0;
  count_ = 0;
  taken_ = false;
}

void FrameQueue::release() {
  std::vector<AvFramePtr> slots;
  {
    MutexLock guard(lock_);
    slots.swap(slots_);
    pushedAt_.clear();
    capacity_ = 0;
    readIndex_ = 0;
    count_ = 0;
    taken_ = false;
  }
  // The records and their references go outside the lock.
}

void FrameQueue::releaseStale(Clock::time_point now, uint32_t keep) {
  while (count_ > keep && now - pushedAt_[readIndex_] > MAX_WAIT) {
    av_frame_unref(slots_[readIndex_].get());
    --count_;
    ++stale_;
    readIndex_ = (readIndex_ + 1) % capacity_;
  }
}

bool FrameQueue::push(const AVFrame* picture, Clock::time_point now) {
  if (!picture) return false;
  MutexLock guard(lock_);
  // While nothing draws (start-up waits, a window being made) pictures
  // would pile up to the count limit, each holding a decoder buffer; the
  // one pushed now is newer than any stale one. A picture the main thread
  // has peeked stays until it pops it.
  if (!taken_) releaseStale(now, 0);
  if (count_ >= capacity_) {
    ++dropped_;
    return false;
  }
  uint32_t index = (readIndex_ + count_) % capacity_;
  AVFrame* slot = slots_[index].get();
  if (!slot || av_frame_ref(slot, picture) < 0) {
    ++dropped_;
    return false;
  }
  pushedAt_[index] = now;
  ++count_;
  ++pushed_;
  return true;
}

FrameQueue::Totals FrameQueue::totals() const {
  MutexLock guard(lock_);
  return {pushed_, dropped_, popped_, stale_};
}

const AVFrame* FrameQueue::peekFront() {
  MutexLock guard(lock_);
  taken_ = count_ > 0;
  return taken_ ? slots_[readIndex_].get() : nullptr;
}

const AVFrame* FrameQueue::peekFront(Clock::time_point now, Clock::duration* waited) {
  MutexLock guard(lock_);
  releaseStale(now, 1);
  taken_ = count_ > 0;
  if (!taken_) return nullptr;
  if (waited) *waited = now - pushedAt_[readIndex_];
  return slots_[readIndex_].get();
}

void FrameQueue::popFront() {
  MutexLock guard(lock_);
  if (!taken_ || count_ == 0) return;
  av_frame_unref(slots_[readIndex_].get());
  --count_;
  ++popped_;
  readIndex_ = (readIndex_ + 1) % capacity_;
  taken_ = false;
}

uint32_t FrameQueue::count() const {
  MutexLock guard(lock_);
  return count_;
}

uint32_t FrameQueue::capacity() const {
  MutexLock guard(lock_);
  return capacity_;
}

}  // namespace tavrin
