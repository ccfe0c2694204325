// The window's side of a lost phone: what it decides on each loss and
// launcher message, and the line to tavrin over a real local socket.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/events/UserEvents.h"
#include "client/session/LauncherLink.h"
#include "client/session/PhoneReconnect.h"
#include "tests/support/TempDir.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

StartParams paramsWithRotation(int rotation) {
  StartParams p{};
  std::strcpy(p.host, "127.0.0.1");
  p.displayWidth = 1080;
  p.displayHeight = 1920;
  p.displayRotation = rotation;
  p.videoWidth = 720;
  p.videoHeight = 1280;
  return p;
}

// Records the hooks' calls; the launcher and the reconnection answer as told.
struct Session {
  std::vector<std::string> calls;
  bool launcherListens = true;
  bool reconnectWorks = true;
  std::optional<StartParams> pending;
  PhoneReconnect reconnect{{
      [this] { calls.push_back("drop"); },
      [this](const StartParams& p) {
        calls.push_back("reconnect " + std::to_string(p.displayRotation));
        return reconnectWorks;
      },
      [this] {
        calls.push_back("tell lost");
        return launcherListens;
      },
      [this] { return std::exchange(pending, std::nullopt); },
      [this] { calls.push_back("give up"); },
      [this] { calls.push_back("retry channel later"); },
      [this] { calls.push_back("reopen channel"); },
  }};
  void launcherSays(int rotation) {
    pending = paramsWithRotation(rotation);
    EXPECT_TRUE(reconnect.onUserEvent(EVT_RECONNECT, 0, 0));
  }
};

TEST(PhoneReconnect, EachLossWaitsOnceAndEachReturnReconnects) {
  Session s;
  // Video and event channel both end: one loss.
  s.reconnect.onStreamClosed();
  s.reconnect.onStreamClosed();
  EXPECT_TRUE(s.reconnect.waiting());
  s.launcherSays(1);
  EXPECT_FALSE(s.reconnect.waiting());
  s.reconnect.onStreamClosed();
  s.launcherSays(0);
  EXPECT_EQ(s.reconnect.reconnections(), 2);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "tell lost", "reconnect 1", "drop", "tell lost",
                                               "reconnect 0"}));
  // Other events are not ours.
  EXPECT_FALSE(s.reconnect.onUserEvent(EVT_ROTATION, 1, 0));
}

TEST(PhoneReconnect, FailedReconnectionWaitsAgainAndAStrayReconnectIsIgnored) {
  Session s;
  // Told to reconnect while connected: the values are taken and dropped.
  s.launcherSays(3);
  EXPECT_FALSE(s.pending);
  EXPECT_TRUE(s.calls.empty());

  s.reconnect.onStreamClosed();
  s.reconnectWorks = false;
  s.launcherSays(0);
  EXPECT_TRUE(s.reconnect.waiting());
  s.reconnectWorks = true;
  s.launcherSays(0);
  EXPECT_FALSE(s.reconnect.waiting());
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "tell lost", "reconnect 0", "drop", "tell lost",
                                               "reconnect 0"}));
}

TEST(PhoneReconnect, AChannelThatEndsAloneIsReopenedABoundedNumberOfTimes) {
  Session s;
  for (int i = 0; i < PhoneReconnect::MAX_CHANNEL_RETRIES + 3; ++i) {
    s.reconnect.onUserEvent(EVT_CHANNEL_CLOSED, 0, 0);
    s.reconnect.onUserEvent(EVT_CHANNEL_RETRY, 0, 0);
  }
  EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "retry channel later"), PhoneReconnect::MAX_CHANNEL_RETRIES);
  EXPECT_FALSE(s.reconnect.waiting());
  // While the phone is away nothing is reopened; a new connection may retry again.
  s.calls.clear();
  s.reconnect.onStreamClosed();
  s.reconnect.onUserEvent(EVT_CHANNEL_CLOSED, 0, 0);
  s.reconnect.onUserEvent(EVT_CHANNEL_RETRY, 0, 0);
  s.launcherSays(0);
  s.reconnect.onUserEvent(EVT_CHANNEL_CLOSED, 0, 0);
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "tell lost", "reconnect 0", "retry channel later"}));
}

// The input daemon gone while the video goes on: one loss, whichever of it
// and the video tells first, and a late word from an earlier connection's
// daemon is no loss of the new one.
TEST(PhoneReconnect, AnInputDaemonLostIsOneLossOfTheConnectionItServed) {
  Session s;
  EXPECT_TRUE(s.reconnect.onUserEvent(EVT_INPUT_LOST, 0, 0));
  s.reconnect.onStreamClosed();
  EXPECT_TRUE(s.reconnect.waiting());
  s.launcherSays(0);
  ASSERT_EQ(s.reconnect.connection(), 1);
  s.reconnect.onUserEvent(EVT_INPUT_LOST, 0, 0);
  EXPECT_FALSE(s.reconnect.waiting());
  s.reconnect.onStreamClosed();
  s.reconnect.onUserEvent(EVT_INPUT_LOST, 1, 0);
  // A failed try counts as a connection of its own.
  s.reconnectWorks = false;
  s.launcherSays(0);
  s.reconnectWorks = true;
  s.launcherSays(0);
  s.reconnect.onUserEvent(EVT_INPUT_LOST, 2, 0);
  EXPECT_FALSE(s.reconnect.waiting());
  s.reconnect.onUserEvent(EVT_INPUT_LOST, 3, 0);
  EXPECT_TRUE(s.reconnect.waiting());
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "tell lost", "reconnect 0", "drop", "tell lost",
                                               "reconnect 0", "drop", "tell lost", "reconnect 0", "drop",
                                               "tell lost"}));
}

TEST(PhoneReconnect, WithoutALauncherTheLossIsFinal) {
  Session s;
  s.launcherListens = false;
  s.reconnect.onStreamClosed();
  EXPECT_TRUE(s.reconnect.givenUp());
  s.launcherSays(0);
  s.reconnect.onStreamClosed();
  EXPECT_EQ(s.calls, (std::vector<std::string>{"drop", "tell lost", "give up"}));
}

TEST(LauncherLink, ReconnectLines) {
  struct Case {
    const char* line;
    bool accepted;
    int rotation;
  };
  const Case cases[] = {
      {"reconnect 127.0.0.1 2539 12347 0 1080 1920 1 720 1280", true, 1},
      {"reconnect\t192.168.1.7 2539 12347 0 1080 1920 0 720 1280\r", true, 0},
      {"reconnect 127.0.0.1 2539 12347 0 1080 1920 1 720", false, 0},           // eight values
      {"reconnect 127.0.0.1 2539 12347 0 1080 1920 1 720 1280 9", false, 0},    // ten
      {"reconnect 1234567890.1234567 2539 12347 0 1080 1920 1 720 1280", false, 0},  // host too long
      {"reconnect 127.0.0.1 2539 12347 0 0 1920 1 720 1280", false, 0},         // no display width
      {"lost", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto params = parseReconnectLine(c.line);
    ASSERT_EQ(params.has_value(), c.accepted);
    if (!params) continue;
    EXPECT_EQ(params->displayRotation, c.rotation);
    EXPECT_EQ(params->videoHeight, 1280);
  }
}

// tavrin's end of the link: a listening local socket.
struct LauncherEnd {
  test::TempDir dir;
  std::string path = dir.file("reconnect");
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int peer = -1;
  LauncherEnd() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
  }
  ~LauncherEnd() {
    if (peer >= 0) close(peer);
    close(listener);
  }
  void accept() { peer = ::accept(listener, nullptr, nullptr); }
};

template <typename Pred>
bool waitUntil(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(LauncherLink, TellsTheLossAndTakesTheValuesOnceInWhateverPiecesTheyCome) {
  LauncherEnd tavrin;
  LauncherLink link;
  ASSERT_TRUE(link.open(tavrin.path));
  tavrin.accept();
  ASSERT_GE(tavrin.peer, 0);

  ASSERT_TRUE(link.sendLost());
  char got[6] = {};
  ASSERT_EQ(recv(tavrin.peer, got, 5, MSG_WAITALL), 5);
  EXPECT_STREQ(got, "lost\n");

  // A line in two pieces, a line of noise, then a good one.
  const std::string pieces[] = {"reconnect 127.0.0.1 2539 1234", "7 0 1080 1920 3 720 1280\nnoise\n"};
  for (const auto& piece : pieces) {
    send(tavrin.peer, piece.data(), piece.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(20ms);
  }
  std::optional<StartParams> params;
  ASSERT_TRUE(waitUntil([&] { return (params = link.takeReconnect()).has_value(); }));
  EXPECT_EQ(params->displayRotation, 3);
  EXPECT_EQ(params->daemonPort, 12347);
  EXPECT_FALSE(link.takeReconnect());

  // tavrin gone: the link says so and a loss can no longer be told.
  close(tavrin.peer);
  tavrin.peer = -1;
  EXPECT_TRUE(waitUntil([&] { return !link.isOpen(); }));
  EXPECT_FALSE(link.sendLost());
  link.close();
}

TEST(LauncherLink, NoLauncherNoLink) {
  test::TempDir dir;
  LauncherLink link;
  EXPECT_FALSE(link.open(""));
  EXPECT_FALSE(link.open(dir.file("nobody")));
  EXPECT_FALSE(link.isOpen());
  EXPECT_FALSE(link.sendLost());
}

}  // namespace
}  // namespace tavrin
