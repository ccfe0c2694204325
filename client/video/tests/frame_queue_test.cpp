#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "client/video/FrameQueue.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// A small picture with its own buffers, told apart by pts.
AvFramePtr picture(int64_t id) {
  AvFramePtr frame = makeAvFrame();
  frame->width = 16;
  frame->height = 16;
  frame->format = AV_PIX_FMT_YUV420P;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  frame->pts = id;
  return frame;
}

}  // namespace

// All at one instant: how long the loops take must not matter here.
TEST(FrameQueue, HoldsReferencesOldestFirstAndDropsWhenFull) {
  const auto t0 = FrameQueue::Clock::now();
  FrameQueue queue;
  EXPECT_FALSE(queue.push(picture(0).get()));  // no records yet
  queue.allocate();
  ASSERT_EQ(queue.capacity(), 200u);

  std::vector<const uint8_t*> planes;
  for (int i = 0; i < 200; ++i) {
    AvFramePtr p = picture(i);
    planes.push_back(p->data[0]);
    ASSERT_TRUE(queue.push(p.get(), t0));
    // p goes away here: the queue's own reference keeps the buffers.
  }
  EXPECT_FALSE(queue.push(picture(200).get(), t0));
  EXPECT_EQ(queue.count(), 200u);

  // The oldest comes out first, the very buffers that were pushed.
  const AVFrame* front = queue.peekFront(t0);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->pts, 0);
  EXPECT_EQ(front->data[0], planes[0]);
  queue.popFront();
  EXPECT_TRUE(queue.push(picture(201).get(), t0));  // room again, at the ring's start

  for (int64_t expected = 1; expected < 200; ++expected) {
    front = queue.peekFront(t0);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->pts, expected);
    queue.popFront();
  }
  front = queue.peekFront(t0);
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->pts, 201);
  queue.popFront();
  EXPECT_EQ(queue.peekFront(t0), nullptr);
}

TEST(FrameQueue, PopDropsOnlyAPeekedPicture) {
  FrameQueue queue;
  queue.allocate(4);
  queue.push(picture(1).get());
  queue.push(picture(2).get());
  queue.popFront();  // nothing was peeked
  EXPECT_EQ(queue.count(), 2u);
  ASSERT_EQ(queue.peekFront()->pts, 1);
  queue.popFront();
  queue.popFront();  // the second pop has no picture behind it
  EXPECT_EQ(queue.count(), 1u);

  queue.release();
  EXPECT_EQ(queue.peekFront(), nullptr);
  EXPECT_FALSE(queue.push(picture(3).get()));
  EXPECT_EQ(queue.count(), 0u);
}

// The reader thread pushes while the main thread peeks, uses and pops.
TEST(FrameQueue, ReaderAndMainThreadShareItUnderItsLock) {
  FrameQueue queue;
  queue.allocate(8);
  // One instant for every push and peek: a descheduled thread must not make
  // pictures stale here.
  const auto t0 = FrameQueue::Clock::now();
  constexpr int64_t TOTAL = 2000;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    auto until = std::chrono::steady_clock::now() + 10s;
    for (int64_t i = 0; i < TOTAL && std::chrono::steady_clock::now() < until;) {
      AvFramePtr p = picture(i);
      p->data[0][0] = uint8_t(i);
      if (queue.push(p.get(), t0)) ++i;
      else std::this_thread::yield();
    }
    done = true;
  });
  int64_t next = 0;
  auto until = std::chrono::steady_clock::now() + 10s;
  while (next < TOTAL && std::chrono::steady_clock::now() < until) {
    if (const AVFrame* p = queue.peekFront(t0)) {
      bool inOrder = p->pts == next && p->data[0][0] == uint8_t(next);
      queue.popFront();
      if (!inOrder) {
        ADD_FAILURE() << "picture " << next << " out of order";
        break;
      }
      ++next;
    }
  }
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(next, TOTAL);
}

// One picture per frame for a short burst; past MAX_WAIT, a picture with a
// newer one behind it is released unshown, and counted.
TEST(FrameQueue, PicturesThatWaitedTooLongGiveWayToNewerOnes) {
  using ms = std::chrono::milliseconds;
  const auto t0 = FrameQueue::Clock::now();
  FrameQueue queue;
  queue.allocate(8);
  auto at = [&](int m) { return t0 + ms(m); };
  auto shown = [&](int m, FrameQueue::Clock::duration* waited) -> int64_t {
    const AVFrame* p = queue.peekFront(at(m), waited);
    if (!p) return -1;
    int64_t id = p->pts;
    queue.popFront();
    return id;
  };
  FrameQueue::Clock::duration waited{};
  queue.push(picture(1).get(), at(0));
  queue.push(picture(2).get(), at(10));
  EXPECT_EQ(shown(40, &waited), 1);  // a short burst keeps every picture
  EXPECT_EQ(waited, ms(40));
  EXPECT_EQ(shown(45, &waited), 2);
  EXPECT_EQ(waited, ms(35));

  queue.push(picture(3).get(), at(100));
  EXPECT_EQ(shown(200, &waited), 3);  // alone: shown however late it is
  EXPECT_EQ(waited, ms(100));

  queue.push(picture(4).get(), at(300));
  queue.push(picture(5).get(), at(310));
  queue.push(picture(6).get(), at(349));
  EXPECT_EQ(shown(350, &waited), 4);  // exactly 50 ms is not too long
  EXPECT_EQ(shown(361, &waited), 6);  // 5 waited 51 ms with 6 behind it
  EXPECT_EQ(waited, ms(12));
  EXPECT_EQ(shown(400, &waited), -1);

  auto totals = queue.totals();
  EXPECT_EQ(totals.pushed, 6u);
  EXPECT_EQ(totals.popped, 5u);
  EXPECT_EQ(totals.stale, 1u);
}

// Nothing draws for a second (the client waits for the input daemon, or
// makes its window) while the reader pushes 60 pictures a second: the queue
// holds the last MAX_WAIT of them, not the count limit's worth, and a
// picture the main thread has peeked is never released under it.
TEST(FrameQueue, PicturesDoNotPileUpWhileNothingDraws) {
  using ms = std::chrono::milliseconds;
  const auto t0 = FrameQueue::Clock::now();
  FrameQueue queue;
  queue.allocate();
  uint32_t most = 0;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(queue.push(picture(i).get(), t0 + ms(i * 1000 / 60)));
    most = std::max(most, queue.count());
  }
  EXPECT_LE(most, 4u);  // 50 ms of pictures 16.7 ms apart, and the newest
  EXPECT_EQ(queue.totals().dropped, 0u);

  const AVFrame* peeked = queue.peekFront(t0 + ms(1000));
  ASSERT_NE(peeked, nullptr);
  const int64_t id = peeked->pts;
  for (int i = 60; i < 70; ++i) queue.push(picture(i).get(), t0 + ms(2000 + i));
  EXPECT_EQ(peeked->pts, id);
  EXPECT_NE(peeked->data[0], nullptr);
  queue.popFront();
  EXPECT_EQ(queue.totals().popped, 1u);
}
