// The input daemon's watch against a loopback stand-in for the daemon.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "client/net/DaemonWatch.h"
#include "tests/support/TestNet.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

template <typename Pred>
bool waitUntil(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

// What the stand-in says before it closes; only a greeted watch reports the close as a loss.
TEST(DaemonWatch, AClosedConnectionIsALossOnlyAfterTheGreeting) {
  struct Case {
    const char* said;
    bool lost;
  };
  for (const Case& c : {Case{"hello", true}, Case{"hel", false}, Case{"howdy", false}, Case{"", false}}) {
    SCOPED_TRACE(c.said);
    test::Listener daemon;
    ASSERT_TRUE(daemon.ok());
    std::atomic<int> losses{0};
    DaemonWatch watch;
    ASSERT_TRUE(watch.start("127.0.0.1", uint16_t(daemon.port()), [&] { ++losses; }));
    int peer = daemon.accept(5s);
    ASSERT_GE(peer, 0);
    if (*c.said) ASSERT_TRUE(test::sendAll(peer, c.said, std::string(c.said).size()));
    if (c.lost) EXPECT_TRUE(waitUntil([&] { return watch.watching(); }));
    ::close(peer);
    if (c.lost) EXPECT_TRUE(waitUntil([&] { return losses > 0; }));
    watch.stop();
    EXPECT_EQ(losses, c.lost ? 1 : 0);
    EXPECT_FALSE(watch.watching());
  }
}

// Stopped while the daemon lives: no loss, and the daemon sees the watch's
// connection end (it serves until its last connection has gone). A
// restarted watch watches the new connection.
TEST(DaemonWatch, StoppingClosesTheConnectionWithoutALossAndAStartWatchesAnew) {
  test::Listener daemon;
  ASSERT_TRUE(daemon.ok());
  std::atomic<int> losses{0};
  DaemonWatch watch;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(watch.start("127.0.0.1", uint16_t(daemon.port()), [&] { ++losses; }));
    int peer = daemon.accept(5s);
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(test::sendAll(peer, "hello", 5));
    ASSERT_TRUE(waitUntil([&] { return watch.watching(); }));
    watch.stop();
    char byte;
    EXPECT_FALSE(test::recvExact(peer, &byte, 1, 5s));  // end of stream, not a time-out
    EXPECT_EQ(::recv(peer, &byte, 1, MSG_DONTWAIT), 0);
    ::close(peer);
  }
  EXPECT_EQ(losses, 0);
  // Nobody listening: nothing to watch, nothing lost.
  daemon.close();
  ASSERT_TRUE(watch.start("127.0.0.1", uint16_t(daemon.port()), [&] { ++losses; }));
  std::this_thread::sleep_for(100ms);
  watch.stop();
  EXPECT_EQ(losses, 0);
}

}  // namespace
}  // namespace tavrin
