#include <SDL.h>
#include <gtest/gtest.h>

#include "client/keymap/StickItems.h"
#include "client/keymap/tests/ItemTestRig.h"

using namespace tavrin;
using tavrin::test::TouchRig;
using Calls = std::vector<std::string>;

// A controller made with SDL's virtual joystick: the items get the axis
// events SDL itself produces, as the manager hands them on.
struct ControllerStickTest : ::testing::Test {
  SDL_Joystick* joystick = nullptr;
  int deviceIndex = -1;

  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS), 0) << SDL_GetError();
    deviceIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 4, 0);
    ASSERT_GE(deviceIndex, 0) << SDL_GetError();
    joystick = SDL_JoystickOpen(deviceIndex);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
  }
  void TearDown() override {
    if (joystick) SDL_JoystickClose(joystick);
    if (deviceIndex >= 0) SDL_JoystickDetachVirtual(deviceIndex);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_EVENTS);
  }
  // Sets axis values, lets SDL update, and hands every axis event to the items.
  int feed(std::initializer_list<std::pair<int, int16_t>> axes, std::initializer_list<ControlItem*> items) {
    for (auto [axis, value] : axes) SDL_JoystickSetVirtualAxis(joystick, axis, value);
    SDL_JoystickUpdate();
    int events = 0;
    SDL_Event event;
    while (SDL_PollEvent(&event))
      if (event.type == SDL_JOYAXISMOTION) {
        ++events;
        for (ControlItem* item : items)
          item->onJoystickAxis(event.jaxis.which, event.jaxis.axis, uint16_t(event.jaxis.value));
      }
    return events;
  }
};

TEST_F(ControllerStickTest, VirtualControllerDrivesTheStick) {
  EXPECT_EQ(SDL_JoystickInstanceID(joystick), 0);  // the manager's "joystick 0"
  TouchRig rig;
  std::array<JoyStick::Shared, 2> shared;
  JoyStick left(nullptr, &rig.touch, 1030, 300, 900, 100, 100, 150, 0, shared);
  JoyStick right(nullptr, &rig.touch, 1031, 1000, 900, 100, 100, 150, 1, shared);

  // SDL first reports the axes of a controller just opened at zero; that
  // touches nothing.
  EXPECT_GE(feed({}, {&left, &right}), 1);
  EXPECT_EQ(rig.take(), Calls{});

  EXPECT_GE(feed({{0, 32767}}, {&left, &right}), 1);
  Calls calls = rig.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "points 5: 1030@(450,900)");

  feed({{3, -32768}}, {&left, &right});
  calls = rig.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_TRUE(calls.back() == "points 5: 1030@(450,900) 1031@(1000,750)" ||
              calls.back() == "points 5: 1031@(1000,750) 1030@(450,900)")  // no order among contacts
      << calls.back();

  feed({{0, 0}}, {&left, &right});
  calls = rig.take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "multi 6: 1030@(300,900)");
  EXPECT_TRUE(rig.touch.hasContact(1031));
}
