#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tavrin
