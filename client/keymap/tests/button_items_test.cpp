/*
 * Drives key-map button items against the recording touch rig. Each test compares the calls that
 * reached the phone: "points 5" for a contact put down or moved, and "multi 6" for a lift. The
 * tests cover held keys, quick-view taps at the button and at its offset, and the right-click
 * switch of a mouse key.
 */
#include <gtest/gtest.h>

#include "client/keymap/ButtonItems.h"
#include "client/keymap/tests/ItemTestRig.h"

using namespace tavrin;
using tavrin::test::TouchRig;
using Calls = std::vector<std::string>;

TEST(KeyButton, HeldKeyTouchesOnceAndLiftsOnRelease) {
  TouchRig rig;
  KeyButton button(nullptr, &rig.touch, 620, 1100, 100, 100);
  button.setCode(44);  // space bar
  // A held key repeats its press every frame; 120 frames still put the contact down only once.
  for (int frame = 0; frame < 120; ++frame) button.press(0, 0);
  EXPECT_EQ(rig.take(), (Calls{"points 5: 44@(620,1100)"}));
  // A move on a key button reaches the phone as nothing; the release lifts at the press point
  // (620,1100).
  button.move(300, 300);
  button.release(0, 0);
  button.release(0, 0);  // a second key-up lifts nothing
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 44@(620,1100)"}));
}

TEST(KeyButton, ItemsWithoutDeviceDoNothing) {
  KeyButton button(nullptr, nullptr, 10, 10, 20, 20);
  button.press(0, 0);
  button.release(0, 0);
  QuickViewButton quick(nullptr, nullptr, 4, 10, 10, 20, 20, 5, 5);
  quick.press(0, 0);
  quick.release(0, 0);
}

TEST(QuickViewButton, KeyTapsOnTheButtonAndAtTheOffset) {
  TouchRig rig;
  // Code 20 at (100,200), 60×60, offset (50,-30): key-down taps the button's point, and key-up
  // taps 100+50, 200−30 = (150,170).
  QuickViewButton button(nullptr, &rig.touch, 20, 100, 200, 60, 60, 50, -30);
  button.press(0, 0);
  button.press(0, 0);  // held: nothing more
  EXPECT_EQ(rig.take(), (Calls{"points 5: 20@(100,200)", "multi 6: 20@(100,200)"}));
  button.release(0, 0);
  button.release(0, 0);
  EXPECT_EQ(rig.take(), (Calls{"points 5: 20@(150,170)", "multi 6: 20@(150,170)"}));
}

TEST(QuickViewButton, MouseButtonTapsWhereItWentDownAndCameUp) {
  TouchRig rig;
  // KEY_CODE_LMOUSE shows in the calls as 514; with a left button the taps follow the pointer
  // instead of the button.
  QuickViewButton button(nullptr, &rig.touch, KEY_CODE_LMOUSE, 100, 200, 60, 60, 50, -30);
  button.press(330, 440);
  button.release(335, 460);
  EXPECT_EQ(rig.take(), (Calls{"points 5: 514@(330,440)", "multi 6: 514@(330,440)", "points 5: 514@(335,460)",
                               "multi 6: 514@(335,460)"}));
  // A point on the view's edge (0) is not a pointer position: the button's own points.
  button.press(0, 440);
  button.release(335, 0);
  EXPECT_EQ(rig.take(), (Calls{"points 5: 514@(100,200)", "multi 6: 514@(100,200)", "points 5: 514@(150,170)",
                               "multi 6: 514@(150,170)"}));
}

TEST(QuickViewButton, ReleasePointFollowsTheButton) {
  QuickViewButton button(nullptr, nullptr, 20, 100, 200, 60, 60, 50, -30);
  EXPECT_TRUE(button.setPosition(300, 400));
  EXPECT_EQ((std::pair{button.releaseX(), button.releaseY()}), (std::pair{350, 370}));
  // A negative coordinate is refused, and the release point keeps its last value (350,370).
  EXPECT_FALSE(button.setPosition(-1, 10));
  EXPECT_EQ((std::pair{button.releaseX(), button.releaseY()}), (std::pair{350, 370}));
}

TEST(MouseKey, RightClickSwitchesItOffAndOn) {
  TouchRig rig;
  MouseKey key(nullptr, &rig.touch, 7, 400, 500, 100, 100);
  key.press(0, 0);
  EXPECT_EQ(rig.take(), (Calls{"points 5: 7@(400,500)"}));

  // Only a right button-down toggles the key; here it turns it off.
  key.onMouseEvent(MOUSE_BUTTON_DOWN, MOUSE_BUTTON_RIGHT, 10, 10);
  EXPECT_FALSE(key.enabled());
  key.release(0, 0);  // the finger placed before the switch stays down
  key.press(0, 0);
  EXPECT_EQ(rig.take(), Calls{});
  EXPECT_TRUE(rig.touch.hasContact(7));

  // Other mouse events do not switch it.
  key.onMouseEvent(MOUSE_BUTTON_UP, MOUSE_BUTTON_RIGHT, 10, 10);
  key.onMouseEvent(MOUSE_BUTTON_DOWN, MOUSE_BUTTON_LEFT, 10, 10);
  key.onMouseEvent(MOUSE_MOTION, MOUSE_BUTTON_RIGHT, 10, 10);
  EXPECT_FALSE(key.enabled());

  // Switched back on, so the release lifts the contact that stayed down through the off period.
  key.onMouseEvent(MOUSE_BUTTON_DOWN, MOUSE_BUTTON_RIGHT, 10, 10);
  key.release(0, 0);
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 7@(400,500)"}));
}
