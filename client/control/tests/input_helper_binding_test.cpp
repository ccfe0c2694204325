// The binding against this build's libtavrininputhelper.so and the input
// daemon's test build over stand-in event nodes. Each test runs in its own
// process (the binding is once per process).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "client/control/InputHelperBinding.h"
#include "client/control/PhoneController.h"
#include "client/control/VirtualTouchDevice.h"
#include "inputhelper/tests/StandInPhone.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

StartParams paramsFor(int port) {
  StartParams p{};
  std::snprintf(p.host, sizeof p.host, "127.0.0.1");
  p.daemonPort = port;
  p.displayWidth = 1080;
  p.displayHeight = 2340;
  p.videoWidth = 540;
  p.videoHeight = 1170;
  return p;
}

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

}  // namespace

TEST(InputHelperBinding, MissingLibraryOrFactoryBindsNothing) {
  TempDir empty;
  struct Case {
    const char* what;
    std::string home;
    HRESULT result;
  };
  const Case cases[] = {
      {"no library", empty.path(), CO_E_DLLNOTFOUND},
      {"no factory export", TAVRIN_TEST_BIN_DIR "/helper_without_export", E_FAIL},
  };
  for (const auto& c : cases) {
    setenv("TAVRIN_HOME", c.home.c_str(), 1);
    IADBManager* manager = reinterpret_cast<IADBManager*>(1);
    EXPECT_EQ(createInputHelperManager(&manager), c.result) << c.what;
    EXPECT_EQ(manager, nullptr) << c.what;
    EXPECT_EQ(createInputHelperManager(nullptr), E_POINTER) << c.what;
    EXPECT_FALSE(bindInputHelper("127.0.0.1", 12347)) << c.what;
    EXPECT_EQ(boundInputHelperDevice(), nullptr) << c.what;
    PhoneController controller;
    StartParams params = paramsFor(12347);
    EXPECT_FALSE(controller.init(&params)) << c.what;
    EXPECT_FALSE(controller.initialised()) << c.what;
    EXPECT_EQ(controller.device(), nullptr) << c.what;
  }
}

TEST(InputHelperBinding, BindsOnceSendsAndReleasesTheDeviceOnUnbind) {
  setenv("TAVRIN_HOME", TAVRIN_BIN_DIR, 1);
  // Nobody listening: the device is not made and nothing stays bound.
  const int port = freePort();
  EXPECT_FALSE(bindInputHelper("127.0.0.1", port));
  EXPECT_EQ(boundInputHelperDevice(), nullptr);

  StandInPhone phone;
  ChildProcess daemon;
  ASSERT_TRUE(phone.startDaemon(daemon, port));
  ASSERT_TRUE(waitListening(port, 5s));
  PhoneController controller;
  StartParams params = paramsFor(port);
  ASSERT_TRUE(controller.init(&params));
  IADBDevice* device = boundInputHelperDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(controller.device(), device);
  EXPECT_TRUE(bindInputHelper("127.0.0.1", port));
  EXPECT_EQ(boundInputHelperDevice(), device);

  VirtualTouchDevice touch{controller};
  touch.placeContact(514, 270, 585);
  touch.liftContact(514, 270, 585);
  EXPECT_TRUE(waitUntil([&] { return phone.panel().size() >= 4; })) << phone.panel().size();
  EXPECT_TRUE(daemon.running());

  // The binding held the only reference: releasing it closes the connection,
  // and the daemon ends as it does when its client goes.
  controller.reset();
  unbindInputHelper();
  EXPECT_EQ(boundInputHelperDevice(), nullptr);
  EXPECT_EQ(daemon.wait(5s), 0);
  unbindInputHelper();
}
