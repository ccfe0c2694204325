/*
 * Checks the controller's view-to-phone mapping, its response to rotation events, init and reset,
 * the warm-up tap and contact sending. The geometry is a 1080 by 1920 phone shown as 720 by 1280
 * video, a scale of 1.5 on each axis.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client/control/PhoneController.h"
#include "client/control/tests/RecordingDevice.h"
#include "client/events/UserEvents.h"

using namespace tavrin;
using tavrin::test::RecordingDevice;

namespace {

StartParams phoneParams(int rotation) {
  StartParams p{};
  std::snprintf(p.host, sizeof p.host, "127.0.0.1");
  p.daemonPort = 12347;
  p.displayWidth = 1080;
  p.displayHeight = 1920;
  p.displayRotation = rotation;
  p.videoWidth = 720;
  p.videoHeight = 1280;
  return p;
}

struct MapCase {
  int rotation;
  int x, y;
  int phoneX, phoneY;
};

}  // namespace

TEST(PhoneController, MapsViewToPhoneForEveryRotation) {
  // Rotation 1 maps (x,y) to (1080 − 1.5y, 1.5x), so (100,50) gives (1005,150). Rotation 3 maps to
  // (1.5y, 1920 − 1.5x), giving (75,1770).
  const MapCase cases[] = {
      {0, 100, 50, 150, 75},
      {1, 100, 50, 1005, 150},
      {3, 100, 50, 75, 1770},
      // Upside down: mirrored on both axes, scaled like portrait.
      {2, 100, 50, 930, 1845},
      {0, 720, 1280, 1080, 1920},
      {1, 1280, 720, 0, 1920},
      {2, 0, 0, 1080, 1920},
      // Fractions truncate: 1.5 * 3 = 4.5.
      {0, 3, 3, 4, 4},
  };
  for (const auto& c : cases) {
    PhoneController controller;
    // Mapping works without a device; it needs only the geometry given to attach.
    controller.attach(nullptr, phoneParams(c.rotation));
    int32_t x = c.x, y = c.y;
    controller.mapToPhone(x, y);
    EXPECT_EQ(x, c.phoneX) << "rotation " << c.rotation << " (" << c.x << "," << c.y << ")";
    EXPECT_EQ(y, c.phoneY) << "rotation " << c.rotation << " (" << c.x << "," << c.y << ")";
  }
}

TEST(PhoneController, RotationEventReorientsAndReappliesTheMapping) {
  PhoneController controller;
  controller.attach(nullptr, phoneParams(0));
  EXPECT_EQ(controller.viewWidth(), 720);
  EXPECT_EQ(controller.phoneHeight(), 1920);

  // The rotation event returns false, so callbacks after the controller still see it. Landscape
  // swaps both the view and the phone sizes.
  EXPECT_FALSE(controller.onUserEvent(EVT_ROTATION, 3, 0));
  EXPECT_EQ(controller.viewWidth(), 1280);
  EXPECT_EQ(controller.viewHeight(), 720);
  EXPECT_EQ(controller.phoneWidth(), 1920);
  EXPECT_EQ(controller.phoneHeight(), 1080);
  int32_t x = 100, y = 50;
  controller.mapToPhone(x, y);
  EXPECT_EQ(x, 75);
  EXPECT_EQ(y, 1770);

  // Same orientation class, other mapping.
  controller.onUserEvent(EVT_ROTATION, 1, 0);
  x = 100, y = 50;
  controller.mapToPhone(x, y);
  EXPECT_EQ(x, 1005);
  EXPECT_EQ(y, 150);

  // Back to portrait: sizes swap back.
  controller.onUserEvent(EVT_ROTATION, 0, 0);
  EXPECT_EQ(controller.viewWidth(), 720);
  EXPECT_DOUBLE_EQ(controller.scaleX(), 1.5);

  // Other user events leave the geometry alone.
  controller.onUserEvent(EVT_MOUSE_FORWARD, 1, 0);
  EXPECT_EQ(controller.rotation(), 0);
}

TEST(PhoneController, SecondInitChangesNothing) {
  RecordingDevice device;
  PhoneController controller;
  EXPECT_FALSE(controller.initialised());
  // init without params fails. Once attached, a later init succeeds but keeps the first rotation,
  // size and device, and sends nothing.
  EXPECT_FALSE(controller.init(nullptr));
  controller.attach(&device, phoneParams(1));
  StartParams other = phoneParams(0);
  other.displayWidth = 10;
  EXPECT_TRUE(controller.init(&other));
  EXPECT_EQ(controller.rotation(), 1);
  EXPECT_EQ(controller.phoneWidth(), 1920);
  EXPECT_EQ(controller.device(), &device);
  EXPECT_TRUE(device.calls.empty());

  controller.reset();
  EXPECT_FALSE(controller.initialised());
  EXPECT_EQ(controller.device(), nullptr);
}

TEST(PhoneController, WarmUpTapPressesAndReleasesAtTheMappedPoint) {
  RecordingDevice device;
  PhoneController controller;
  EXPECT_FALSE(controller.warmUpTap());

  controller.attach(&device, phoneParams(0));
  EXPECT_TRUE(controller.warmUpTap());
  // The tap is a press (action 2) and a release (action 3) at one mapped point.
  EXPECT_EQ(device.calls, (std::vector<std::string>{"touch 2 (150,7)", "touch 3 (150,7)"}));

  device.calls.clear();
  device.result = E_FAIL;
  // With the device failing, both calls still go out and warmUpTap reports false. Rotation 1 maps
  // the same point to (1072,150).
  controller.onUserEvent(EVT_ROTATION, 1, 0);
  EXPECT_FALSE(controller.warmUpTap());
  EXPECT_EQ(device.calls, (std::vector<std::string>{"touch 2 (1072,150)", "touch 3 (1072,150)"}));
}

TEST(PhoneController, SendContactsMapsInPlaceAndReportsTheDevicesAnswer) {
  RecordingDevice device;
  PhoneController controller;
  tagID_POINTW points[2] = {{514, 100, 50}, {3, 0, 0}};
  // Without a device nothing is sent, and the points stay in view coordinates.
  EXPECT_FALSE(controller.sendContacts(points, 2));
  EXPECT_EQ(points[0].x, 100u);

  controller.attach(&device, phoneParams(1));
  EXPECT_TRUE(controller.sendContacts(points, 2));
  // Rotation 1 takes the second point, (0,0), to (1080,0).
  EXPECT_EQ(device.calls, (std::vector<std::string>{"points 5: 514@(1005,150) 3@(1080,0)"}));
  device.result = E_FAIL;
  EXPECT_FALSE(controller.sendContacts(points, 1));
}
