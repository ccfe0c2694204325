/*
 * Checks VirtualTouchDevice against the recording device with a scale of 1.5 between view and
 * phone, so view (10,10) is recorded as (15,15). The tests cover repeated placements, whole-set
 * resends, lifts, rotation and the MAX_CONTACTS limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "client/control/VirtualTouchDevice.h"
#include "client/control/tests/RecordingDevice.h"
#include "client/events/UserEvents.h"

using namespace tavrin;
using tavrin::test::RecordingDevice;

namespace {

StartParams phoneParams(int rotation) {
  StartParams p{};
  p.displayWidth = 1080;
  p.displayHeight = 1920;
  p.displayRotation = rotation;
  p.videoWidth = 720;
  p.videoHeight = 1280;
  return p;
}

// The contacts of one recorded call, sorted: their order in a command
// carries no meaning.
std::string contactsOf(const std::string& call) {
  // Everything up to the colon is kept as the command prefix. The items after it are split on
  // spaces and sorted.
  auto colon = call.find(':');
  std::istringstream in(call.substr(colon + 1));
  std::vector<std::string> items;
  for (std::string item; in >> item;) items.push_back(item);
  std::sort(items.begin(), items.end());
  std::string out = call.substr(0, colon + 1);
  for (const auto& item : items) out += " " + item;
  return out;
}

struct TouchDeviceTest : ::testing::Test {
  RecordingDevice device;
  PhoneController controller;
  VirtualTouchDevice touch{controller};
  void SetUp() override { controller.attach(&device, phoneParams(0)); }
};

}  // namespace

TEST_F(TouchDeviceTest, PlacingAtTheSamePositionSendsOnce) {
  EXPECT_TRUE(touch.placeContact(KEY_CODE_LMOUSE, 10, 10));
  // An unchanged position returns false and sends nothing, so only the first placement is
  // recorded.
  EXPECT_FALSE(touch.placeContact(KEY_CODE_LMOUSE, 10, 10));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"points 5: 514@(15,15)"}));
  EXPECT_TRUE(touch.hasContact(KEY_CODE_LMOUSE));
  // A failed send is not the caller's business.
  device.result = E_FAIL;
  // A changed position still returns true when the device answers E_FAIL.
  EXPECT_TRUE(touch.placeContact(KEY_CODE_LMOUSE, 10, 12));
}

TEST_F(TouchDeviceTest, AMoveResendsEveryContactWithTheUnmovedAtItsPlace) {
  touch.placeContact(KEY_CODE_LMOUSE, 10, 10);
  touch.placeContact(4, 100, 200);
  touch.placeContact(KEY_CODE_LMOUSE, 20, 30);
  ASSERT_EQ(device.calls.size(), 3u);
  EXPECT_EQ(contactsOf(device.calls[1]), "points 5: 4@(150,300) 514@(15,15)");
  // The resend of the moved left-button contact, now at (30,45), also carries contact 4 unchanged
  // at (150,300).
  EXPECT_EQ(contactsOf(device.calls[2]), "points 5: 4@(150,300) 514@(30,45)");

  // Lifting one leaves the other in the next command alone.
  touch.liftContact(KEY_CODE_LMOUSE, 20, 30);
  touch.placeContact(4, 100, 210);
  // The lift is a multi release of that contact alone, and the next placement sends only contact
  // 4, at (150,315).
  EXPECT_EQ(device.calls[3], "multi 6: 514@(30,45)");
  EXPECT_EQ(device.calls[4], "points 5: 4@(150,315)");
}

TEST_F(TouchDeviceTest, LiftSendsEvenWhenNotDownLiftIfPlacedDoesNot) {
  EXPECT_TRUE(touch.liftContact(7, 2, 4));
  // Id 8 was never placed, so only the lift of 7 is recorded.
  EXPECT_TRUE(touch.liftContactIfPlaced(8, 2, 4));
  EXPECT_EQ(device.calls, (std::vector<std::string>{"multi 6: 7@(3,6)"}));

  touch.placeContact(8, 2, 4);
  // The release goes out at the given position, not the stored one.
  touch.liftContactIfPlaced(8, 10, 10);
  EXPECT_EQ(device.calls.back(), "multi 6: 8@(15,15)");
  EXPECT_FALSE(touch.hasContact(8));
  EXPECT_EQ(touch.contactCount(), 0u);
}

TEST_F(TouchDeviceTest, RotatedPositionsAreMappedForMovesAndReleases) {
  // Rotation 1 maps (100,50) to (1080 − 75, 150) for both the placement and the release.
  controller.onUserEvent(EVT_ROTATION, 1, 0);
  touch.placeContact(KEY_CODE_LMOUSE, 100, 50);
  touch.liftContact(KEY_CODE_LMOUSE, 100, 50);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"points 5: 514@(1005,150)", "multi 6: 514@(1005,150)"}));
}

TEST(TouchDevice, WithoutADeviceOnlyTheTableChanges) {
  PhoneController controller;
  VirtualTouchDevice touch{controller};
  // With no device, placements still return true or false from the table alone.
  EXPECT_TRUE(touch.placeContact(KEY_CODE_LMOUSE, 1, 1));
  EXPECT_FALSE(touch.placeContact(KEY_CODE_LMOUSE, 1, 1));
  EXPECT_TRUE(touch.placeContact(KEY_CODE_LMOUSE, 2, 1));
  EXPECT_TRUE(touch.hasContact(KEY_CODE_LMOUSE));
  EXPECT_TRUE(touch.liftContact(KEY_CODE_LMOUSE, 2, 1));
  EXPECT_FALSE(touch.hasContact(KEY_CODE_LMOUSE));
}

TEST_F(TouchDeviceTest, AContactBeyondTheBufferIsRefused) {
  // Ids 0 to 511 fill the table. The 513th contact is then refused, and nothing is sent.
  for (int32_t id = 0; id < MAX_CONTACTS; ++id) ASSERT_TRUE(touch.placeContact(id, id, 0));
  device.calls.clear();
  EXPECT_FALSE(touch.placeContact(MAX_CONTACTS, 1, 1));
  EXPECT_FALSE(touch.hasContact(MAX_CONTACTS));
  EXPECT_TRUE(device.calls.empty());
  // Contacts already down still move, and a lift makes room again.
  EXPECT_TRUE(touch.placeContact(0, 5, 5));
  // Lifting id 1 frees a place, so the refused id now fits and the count is back at MAX_CONTACTS.
  touch.liftContact(1, 1, 0);
  EXPECT_TRUE(touch.placeContact(MAX_CONTACTS, 1, 1));
  EXPECT_EQ(touch.contactCount(), size_t(MAX_CONTACTS));
}
