/*
 * Tests CThreadPool's retry, suspend and resume, and the WorkGate that HttpGetRange consults
 * during a transfer. CountingTask counts its runs in a shared atomic and fails a set number of
 * times while always asking to be retried. waitFor polls a condition every 5 ms up to a limit. The
 * gate test serves files through a throttled nginx location, so the transfer is still running when
 * the gate is suspended or cancelled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "updater/download/ThreadPool.h"
#include "updater/net/HttpRequest.h"
#include "updater/tests/NginxServer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Fails `failures` times (asking to be retried), then succeeds.
class CountingTask : public CThreadTask {
 public:
  CountingTask(std::atomic<int>& runs, int failures) : runs_(runs), failures_(failures) {}
  bool Run() override {
    ++runs_;
    // Post-decrement: with failures 3 the checks see 3, 2 and 1 and fail, then see 0 and succeed,
    // so the task runs four times.
    return failures_-- <= 0;
  }
  bool ShouldRetry() override { return true; }

 private:
  std::atomic<int>& runs_;
  int failures_;
};

// Checks the condition before the deadline, so a condition that is already true returns at once.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ThreadPoolTest, FailedTasksAreRetriedUntilTheySucceed) {
  Ref<CThreadPool> pool(new CThreadPool);
  ASSERT_TRUE(pool->Start(5));
  // A second Start on a running pool is refused.
  EXPECT_FALSE(pool->Start(5));
  std::atomic<int> runs{0};
  ASSERT_TRUE(pool->AddTask(Ref<CThreadTask>(new CountingTask(runs, 3))));
  for (int i = 0; i < 10; ++i) pool->AddTask(Ref<CThreadTask>(new CountingTask(runs, 0)));
  // Four runs of the failing task plus ten single runs make 14.
  EXPECT_TRUE(waitFor([&] { return runs == 14; }));
  // The pause shows that no task runs again after it has succeeded.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 14);
  EXPECT_EQ(pool->PendingCount(), 0);
  pool->Stop(1000ms);
  pool->Kill();
}

TEST(ThreadPoolTest, SuspendedPoolTakesNoTaskUntilResumed) {
  Ref<CThreadPool> pool(new CThreadPool);
  ASSERT_TRUE(pool->Start(2));
  std::atomic<int> runs{0};
  // Suspended before any task is added, so the 150 ms pause checks that queued tasks wait instead
  // of running.
  ASSERT_TRUE(pool->SuspendAll());
  for (int i = 0; i < 4; ++i) pool->AddTask(Ref<CThreadTask>(new CountingTask(runs, 0)));
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(runs, 0);
  ASSERT_TRUE(pool->ResumeAll());
  EXPECT_TRUE(waitFor([&] { return runs == 4; }));
  pool->Clear();
  pool->Stop(1000ms);
  pool->Kill();
}

// A transfer on a slow link pauses at the gate, and gives up soon after the
// gate is cancelled, so ending the program never waits for a whole segment.
TEST(ThreadPoolTest, GateHoldsAndCancelsARunningTransfer) {
  test::NginxServer server(R"(
    location /slow/ { limit_rate 64k; alias @ROOT@/files/; }
)");
  ASSERT_TRUE(server.ok());
  // 192 KiB at 64 KiB per second takes about three seconds, which leaves time to suspend
  // mid-transfer.
  std::string data(192 * 1024, '\0');
  // A pattern that changes along the file, so a misplaced block would fail the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 251);
  server.put("/files/big.bin", data);

  // Suspended in the middle: the transfer waits at the gate until resumed.
  {
    std::string buffer(data.size(), '\0');
    WorkGate gate;
    // Stays -1 until HttpGetRange returns. The checks treat 1 as success and 0 as failure.
    std::atomic<int> result{-1};
    std::thread transfer([&] {
      result = HttpGetRange(server.url("/slow/big.bin"), 0, int32_t(data.size()) - 1, buffer.data(), buffer.size(),
                            &gate);
    });
    std::this_thread::sleep_for(100ms);
    gate.suspend();
    // waiting() counts transfers parked at the gate, so one means this transfer is held.
    EXPECT_TRUE(waitFor([&] { return gate.waiting() == 1; }, 2s));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(gate.waiting(), 1);
    // A further second at the gate without finishing shows the transfer makes no progress while
    // suspended.
    EXPECT_EQ(result, -1) << "finished while suspended";
    gate.resume();
    transfer.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(buffer == data);
  }
  // Cancelled while suspended and while running: both end at once, failed.
  for (bool suspended : {true, false}) {
    // 1 MiB at 64 KiB per second would take about 16 seconds. Ending within 2 seconds of the
    // cancel therefore shows the transfer gave up rather than finished.
    std::string buffer(1 << 20, '\0');
    server.put("/files/large.bin", std::string(1 << 20, 'x'));
    WorkGate gate;
    std::atomic<int> result{-1};
    std::thread transfer([&] {
      result = HttpGetRange(server.url("/slow/large.bin"), 0, (1 << 20) - 1, buffer.data(), buffer.size(), &gate);
    });
    std::this_thread::sleep_for(200ms);
    // Both orders: cancelled while held at the gate, and cancelled while bytes are flowing.
    if (suspended) gate.suspend();
    auto cancelledAt = std::chrono::steady_clock::now();
    gate.cancel();
    transfer.join();
    EXPECT_EQ(result, 0) << suspended;
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 2s) << suspended;
  }
}

}  // namespace
}  // namespace tavrin
