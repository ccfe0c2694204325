#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/TempDir.h"

#include "launcher/module/ArrivalListener.h"
#include "launcher/module/ArrivalSource.h"

namespace tavrin {
namespace {

// No USB bus and no udev daemon here: the monitor opens, has nothing to
// report, and a listener over it starts and stops at once.
TEST(UdevArrivalSource, OpensAndStaysQuietWithoutDevices) {
  auto source = makeUdevArrivalSource();
  ASSERT_GE(source->descriptor(), 0);
  EXPECT_EQ(source->takeArrivals(), 0);

  int checks = 0, notes = 0;
  ArrivalListener listener(std::move(source), [&] { return ++checks, 0; }, [&] { ++notes; });
  ASSERT_TRUE(listener.start());
  listener.stop();
  listener.stop();
  EXPECT_EQ(checks, 0);
  EXPECT_EQ(notes, 0);
}

TEST(ArrivalListener, DoesNotStartWithoutASource) {
  ArrivalListener listener(makeFifoArrivalSource("/nonexistent/fifo"), [] { return 0; }, [] {});
  EXPECT_FALSE(listener.start());
}

// Signals that come before the main loop took the last one merge into a
// single delivery of the latest kind and value; the next signal asks again.
TEST(ArrivalListener, SignalsBeforeADeliveryMergeIntoIt) {
  test::TempDir dir;
  const std::string fifo = dir.file("arrivals");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<int> checks{0}, notes{0};
  ArrivalListener listener(makeFifoArrivalSource(fifo), [&] { return ++checks, 5; }, [&] { ++notes; });
  ASSERT_TRUE(listener.start());
  int writer = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  auto waitFor = [](std::atomic<int>& value, int wanted) {
    for (int i = 0; i < 400 && value < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return value == wanted;
  };
  // One arrival, nobody delivering: kind 0 and kind 1 make one request.
  ASSERT_EQ(write(writer, "a", 1), 1);
  ASSERT_TRUE(waitFor(checks, ARRIVAL_CHECKS));
  std::this_thread::sleep_for(ARRIVAL_CHECK_PAUSE + std::chrono::milliseconds(100));
  EXPECT_EQ(notes, 1);
  ArrivalEvent event = listener.take();
  EXPECT_EQ(event.kind, ARRIVAL_ADB);
  EXPECT_EQ(event.value, 5);

  // Taken: the next arrival asks again, and its kind 0 carries the last code.
  ASSERT_EQ(write(writer, "a", 1), 1);
  ASSERT_TRUE(waitFor(notes, 2));
  event = listener.take();
  EXPECT_EQ(event.kind, ARRIVAL_USB);
  EXPECT_EQ(event.value, 5);
  close(writer);
  listener.stop();  // ends the pauses between the second arrival's checks
  EXPECT_LT(checks, 2 * ARRIVAL_CHECKS);
}

}  // namespace
}  // namespace tavrin
