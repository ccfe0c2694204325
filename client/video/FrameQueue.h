#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "client/video/AvFrame.h"
#include "common/Mutex.h"

namespace tavrin {

// The decoded pictures waiting for display: a ring of FRAME_QUEUE_CAPACITY
// slots, each holding its own reference to a picture the decoder made (no
// copy of picture data). The video reader thread pushes, the main thread
// peeks and pops; every operation takes the queue's lock.
//
// The session owns it and hands it to the producer and the video layer. The
// producer allocates the slots
// when it starts and releases them when it stops; until then peekFront finds
// nothing and push drops.
//
// The main thread takes one picture per rendered frame, so a short burst is
// shown picture by picture. After a stall (window moved, machine busy) the
// pictures that piled up would otherwise keep every later one as late as the
// stall was long, for good: so a picture that waited longer than MAX_WAIT is
// released unshown as soon as a newer one waits behind it, when the main
// thread looks and when the reader pushes, so that while nothing draws the
// queue holds only the last MAX_WAIT of pictures, not the count limit's
// worth of decoder buffers.
//
// Main thread, once per rendered frame:
//   if (const AVFrame* picture = queue.peekFront()) {
//     ... upload picture->data[0..2], picture->linesize[0..2],
//         picture->width x picture->height ...
//     queue.popFront();
//   }
class FrameQueue {
 public:
  static constexpr uint32_t FRAME_QUEUE_CAPACITY = 200;
  static constexpr std::chrono::milliseconds MAX_WAIT{50};
  using Clock = std::chrono::steady_clock;

  FrameQueue() = default;
  FrameQueue(const FrameQueue&) = delete;
  FrameQueue& operator=(const FrameQueue&) = delete;

  // Empty picture records for `capacity` pictures (drops any held ones).
  void allocate(uint32_t capacity = FRAME_QUEUE_CAPACITY);
  // Drops every picture and frees the records.
  void release();

  // Reader thread: keeps a new reference to `picture` at the back. False
  // (picture dropped) when the queue is full or not allocated.
  bool push(const AVFrame* picture, Clock::time_point now = Clock::now());

  // Main thread: the oldest picture worth showing at `now`, or null when
  // there is none; older ones that waited over MAX_WAIT are released first.
  // It stays valid, in its slot, until popFront; only the main thread pops or
  // releases. `waited` (optional) gets how long the picture was in the queue.
  const AVFrame* peekFront(Clock::time_point now, Clock::duration* waited = nullptr);
  // The oldest picture, however long it waited (for draining and tests).
  const AVFrame* peekFront();
  // Drops the picture the last peekFront handed out; nothing when it found none.
  void popFront();

  uint32_t count() const;
  uint32_t capacity() const;

  // Pictures queued, dropped (full queue), popped (shown) and released
  // unshown after waiting too long, since the queue was made.
  struct Totals {
    uint64_t pushed;
    uint64_t dropped;
    uint64_t popped;
    uint64_t stale;
  };
  Totals totals() const;

 private:
  // Releases front pictures older than MAX_WAIT while more than `keep` wait.
  // Caller holds lock_; never while a peeked picture is out.
  void releaseStale(Clock::time_point now, uint32_t keep) REQUIRES(lock_);

  mutable Mutex lock_;
  std::vector<AvFramePtr> slots_ GUARDED_BY(lock_);
  std::vector<Clock::time_point> pushedAt_ GUARDED_BY(lock_);  // per slot
  bool taken_ GUARDED_BY(lock_) = false;
  uint32_t readIndex_ GUARDED_BY(lock_) = 0;
  uint32_t count_ GUARDED_BY(lock_) = 0;
  uint32_t capacity_ GUARDED_BY(lock_) = 0;
  uint64_t pushed_ GUARDED_BY(lock_) = 0;
  uint64_t dropped_ GUARDED_BY(lock_) = 0;
  uint64_t popped_ GUARDED_BY(lock_) = 0;
  uint64_t stale_ GUARDED_BY(lock_) = 0;
};

}  // namespace tavrin
