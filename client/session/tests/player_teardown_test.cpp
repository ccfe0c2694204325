// The player against the event channel, which outlives it: built with
// AddressSanitizer together with the player and the channel, so a call into a
// destroyed player ends the test with a report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "client/net/EventListener.h"
#include "client/session/ControlSingletons.h"
#include "tests/support/TestNet.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Registered after the player, so it hears a message after the player would.
struct Probe : IListenerCallback {
  void onMessage(int32_t) override {
    std::lock_guard lock(m);
    ++count;
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds t) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, t, [&] { return count > 0; });
  }
  std::mutex m;
  std::condition_variable cv;
  int count = 0;
};

}  // namespace

TEST(PlayerTeardown, RotationArrivingAfterThePlayerIsGoneReachesNoOne) {
  Listener video(2539), events(2541);
  ASSERT_TRUE(video.ok() && events.ok());

  SessionComponents components = processSessionComponents();
  auto player = std::make_unique<TavrinPlayer>(components);
  ASSERT_TRUE(player->connectPhone());
  int videoPeer = video.accept(2s);
  int eventPeer = events.accept(2s);
  ASSERT_GE(videoPeer, 0);
  ASSERT_GE(eventPeer, 0);
  Probe probe;
  components.channel.registerListener(MSG_ROTATION, &probe);

  player->shutdown();
  player.reset();
  const std::string rotation("\x09\0\0\0\x01\0\0\0\x01", 9);
  ASSERT_TRUE(sendAll(eventPeer, rotation.data(), rotation.size()));
  EXPECT_TRUE(probe.wait(3s));

  components.channel.unregisterListener(&probe);
  close(videoPeer);
  close(eventPeer);
}
