#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>

#include "client/events/UserEvents.h"
#include "client/keymap/StickItems.h"
#include "client/keymap/tests/ItemTestRig.h"

using namespace tavrin;
using tavrin::test::TouchRig;
using Calls = std::vector<std::string>;

namespace {

std::string at(int32_t id, int32_t x, int32_t y) {
  return std::to_string(id) + "@(" + std::to_string(x) + "," + std::to_string(y) + ")";
}
std::string placed(int32_t id, int32_t x, int32_t y) { return "points 5: " + at(id, x, y); }
std::string lifted(int32_t id, int32_t x, int32_t y) { return "multi 6: " + at(id, x, y); }

// A drag of contact id: one placement per whole 10 units of the way, from
// the start, then the end point.
Calls verticalSlide(int32_t id, int32_t x, int32_t y0, int32_t y1) {
  Calls calls;
  for (int32_t k = 0; k < (y0 - y1) / 10; ++k) calls.push_back(placed(id, x, y0 - 10 * k));
  calls.push_back(placed(id, x, y1));
  return calls;
}
Calls horizontalSlide(int32_t id, int32_t y, int32_t x0, int32_t x1) {
  Calls calls;
  for (int32_t k = 0; k < (x1 - x0) / 10; ++k) calls.push_back(placed(id, x0 + 10 * k, y));
  calls.push_back(placed(id, x1, y));
  return calls;
}
Calls concat(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A keyboard state with the given scancodes held.
struct Keys {
  std::array<uint8_t, 512> state{};
  Keys(std::initializer_list<int> held) {
    for (int code : held) state[size_t(code)] = 1;
  }
  operator KeyboardState() const { return state; }
};

constexpr int W = 26, A = 4, S = 22, D = 7;

}  // namespace

TEST(TouchCircle, ClampPullsOutsidePointsOntoTheCircle) {
  TouchCircle circle{1, 150, 200, 800};
  struct Case {
    int32_t x, y, ex, ey;
  } cases[] = {
      {200, 650, 200, 650}, {93, 693, 93, 693}, {50, 800, 50, 800}, {0, 800, 50, 800},
      {200, 1200, 200, 950}, {200, 800, 200, 800},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    clamp(circle, x, y);
    EXPECT_EQ((std::pair{x, y}), (std::pair{c.ex, c.ey})) << c.x << "," << c.y;
  }
  // A negative radius from a file: the centre stays the centre (no 0/0).
  TouchCircle inverted{1, -10, 200, 800};
  int32_t x = 200, y = 800;
  clamp(inverted, x, y);
  EXPECT_EQ((std::pair{x, y}), (std::pair{200, 800}));
}

// A slide keeps its 10-unit steps up to the cap; a longer one takes longer
// steps and still ends on its end point.
TEST(TouchCircle, SlidesAreCappedInSteps) {
  TouchRig rig;
  TouchCircle circle{7, 0, 0, 0, true, &rig.touch};
  struct Case {
    int32_t x1;
    size_t calls;
  } cases[] = {{9, 1}, {100, 11}, {2560, 257}, {1000000, size_t(MAX_SLIDE_STEPS) + 1}, {2147483647, size_t(MAX_SLIDE_STEPS) + 1}};
  for (const Case& c : cases) {
    rig.take();
    pressAndSlide(circle, 0, 0, c.x1, 0);
    Calls calls = rig.take();
    EXPECT_EQ(calls.size(), c.calls) << c.x1;
  }
}

TEST(CrossKey, DirectionTable) {
  struct Case {
    bool up, down, left, right;
    int direction;
  } cases[] = {
      {1, 0, 0, 0, 2},  {1, 0, 1, 0, 3},  {1, 0, 0, 1, 1},  {0, 0, 1, 0, 4}, {0, 1, 0, 0, 6},
      {0, 0, 0, 1, 0},  {0, 1, 1, 0, 5},  {1, 1, 1, 0, 5},  {0, 1, 0, 1, 7}, {0, 0, 0, 0, -1},
      {1, 1, 0, 0, -1}, {0, 0, 1, 1, -1}, {1, 0, 1, 1, -1}, {1, 1, 1, 1, -1}, {1, 1, 0, 1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CrossKey::direction(c.up, c.down, c.left, c.right), c.direction)
        << c.up << c.down << c.left << c.right;
}

TEST(CrossKey, EightPointsFollowTheItem) {
  CrossKey::Shared shared;
  CrossKey key(nullptr, nullptr, W, {200, 800}, {100, 100}, {W, S, A, D}, shared);
  using P = std::array<int32_t, 2>;
  EXPECT_EQ(key.points(), (std::array<P, 8>{P{350, 800}, P{306, 693}, P{200, 650}, P{93, 693}, P{50, 800},
                                           P{93, 906}, P{200, 950}, P{306, 906}}));
  EXPECT_TRUE(key.setPosition(300, 500));
  EXPECT_EQ(key.points()[2], (P{300, 350}));
  EXPECT_EQ((std::pair{key.circle().centreX, key.circle().centreY}), (std::pair{300, 500}));
}

TEST(CrossKey, KeysDragTheFingerAndReleaseLiftsIt) {
  TouchRig rig;
  CrossKey::Shared shared;
  CrossKey key(nullptr, &rig.touch, W, {200, 800}, {100, 100}, {W, S, A, D}, shared);

  // W: dragged from the centre up to (200, 650), then slid again from the
  // last position, which starts at the centre.
  key.onKeyboardState(Keys{W});
  Calls up = verticalSlide(W, 200, 800, 650);
  EXPECT_EQ(rig.take(), concat(up, up));
  key.onKeyboardState(Keys{W});  // held: nothing new
  EXPECT_EQ(rig.take(), Calls{});

  // W+A: 10-unit steps towards the up-left point, inside the circle.
  key.onKeyboardState(Keys{W, A});
  Calls upLeft;
  for (int k = 1; k <= 10; ++k) upLeft.push_back(placed(W, 200 - 9 * k, 650 + 3 * k));
  upLeft.push_back(placed(W, 93, 693));
  EXPECT_EQ(rig.take(), upLeft);
  key.onKeyboardState(Keys{W, A});
  EXPECT_EQ(rig.take(), Calls{});

  key.onKeyboardState(Keys{});
  EXPECT_EQ(rig.take(), (Calls{lifted(W, 200, 800)}));
  EXPECT_FALSE(rig.touch.hasContact(W));
  key.onKeyboardState(Keys{});
  EXPECT_EQ(rig.take(), Calls{});
}

TEST(CrossKey, ContradictingKeysLiftTheFinger) {
  TouchRig rig;
  CrossKey::Shared shared;
  CrossKey key(nullptr, &rig.touch, W, {200, 800}, {100, 100}, {W, S, A, D}, shared);
  key.onKeyboardState(Keys{S});
  rig.take();
  key.onKeyboardState(Keys{W, S});
  EXPECT_EQ(rig.take(), (Calls{lifted(W, 200, 800)}));
}

TEST(CrossKey, DirectionCodesOutsideTheKeyboardAreNeverHeld) {
  TouchRig rig;
  CrossKey::Shared shared;
  CrossKey key(nullptr, &rig.touch, W, {200, 800}, {100, 100}, {-5, 100000, KEY_CODE_LMOUSE, D}, shared);
  Keys keys{};
  keys.state.fill(1);
  key.onKeyboardState(keys);  // only right counts
  EXPECT_TRUE(rig.touch.hasContact(W));
  EXPECT_EQ(rig.take().back(), placed(W, 350, 800));
}

TEST(JoyStick, AxisDrivesTheFingerAndRestLiftsIt) {
  TouchRig rig;
  std::array<JoyStick::Shared, 2> shared;
  JoyStick stick(nullptr, &rig.touch, 1030, 300, 900, 100, 100, 150, 0, shared);

  stick.onJoystickAxis(0, 0, uint16_t(32767));
  EXPECT_EQ(rig.take(), horizontalSlide(1030, 900, 300, 450));
  stick.onJoystickAxis(0, 1, 0);
  EXPECT_EQ(rig.take(), Calls{});

  // Another controller and axes of the other stick are ignored.
  stick.onJoystickAxis(1, 0, 0);
  stick.onJoystickAxis(0, 2, 0);
  stick.onJoystickAxis(0, 3, 0);
  EXPECT_EQ(rig.take(), Calls{});

  // Full left (149, 900), then also down (149, 1050): each is pulled onto the circle.
  stick.onJoystickAxis(0, 0, uint16_t(int16_t(-32768)));
  stick.onJoystickAxis(0, 1, uint16_t(32767));
  EXPECT_EQ(rig.take(), (Calls{placed(1030, 150, 900), placed(1030, 193, 1005)}));

  // Both axes back to exactly 0: the finger goes to the centre and is lifted.
  stick.onJoystickAxis(0, 0, 0);
  stick.onJoystickAxis(0, 1, 0);
  EXPECT_EQ(rig.take(), (Calls{placed(1030, 300, 1050), placed(1030, 300, 900), lifted(1030, 300, 900)}));
}

TEST(JoyStick, SmallRestValueKeepsTheFingerDown) {
  TouchRig rig;
  std::array<JoyStick::Shared, 2> shared;
  JoyStick stick(nullptr, &rig.touch, 1030, 300, 900, 100, 100, 150, 0, shared);
  stick.onJoystickAxis(0, 1, uint16_t(20000));
  stick.onJoystickAxis(0, 1, uint16_t(200));
  EXPECT_TRUE(rig.touch.hasContact(1030));
  EXPECT_EQ(rig.take().back(), placed(1030, 300, 900));
}

// Zero values at rest (a controller being opened reports them) are no
// touch: nothing is placed and lifted again at the stick's centre.
TEST(JoyStick, ZeroValuesAtRestTouchNothing) {
  TouchRig rig;
  std::array<JoyStick::Shared, 2> shared;
  JoyStick stick(nullptr, &rig.touch, 1030, 300, 900, 100, 100, 150, 0, shared);
  for (int axis = 0; axis < 4; ++axis) stick.onJoystickAxis(0, axis, 0);
  EXPECT_EQ(rig.take(), Calls{});
}

// Left and right stick moved together each keep their own finger.
TEST(JoyStick, TwoSticksOnTheirOwnAxesDoNotMix) {
  TouchRig rig;
  std::array<JoyStick::Shared, 2> shared;
  JoyStick left(nullptr, &rig.touch, 1030, 300, 900, 100, 100, 150, 0, shared);
  JoyStick right(nullptr, &rig.touch, 1031, 1000, 900, 100, 100, 150, 1, shared);
  auto axis = [&](int index, int16_t value) {
    left.onJoystickAxis(0, index, uint16_t(value));
    right.onJoystickAxis(0, index, uint16_t(value));
  };
  axis(0, 32767);
  axis(2, -32767);
  axis(3, 32767);
  rig.take();
  EXPECT_TRUE(rig.touch.hasContact(1030));
  EXPECT_TRUE(rig.touch.hasContact(1031));
  axis(1, 16000);  // moves the left finger only
  EXPECT_EQ(rig.take().size(), 1u);
  axis(0, 0);
  axis(1, 0);
  EXPECT_FALSE(rig.touch.hasContact(1030));
  EXPECT_TRUE(rig.touch.hasContact(1031));
}

TEST(MouseStick, MouseButtonMapsTheSourceCircleOntoTheTarget) {
  TouchRig rig;
  MouseStick stick(nullptr, &rig.touch, KEY_CODE_LMOUSE, {640, 360, 100}, {1000, 500, 150}, {100, 100});
  EXPECT_EQ((std::pair{stick.x(), stick.y()}), (std::pair{1000, 500}));

  stick.press(690, 360);
  EXPECT_EQ(rig.take(), horizontalSlide(KEY_CODE_LMOUSE, 500, 1000, 1075));
  stick.press(700, 360);  // already down
  EXPECT_EQ(rig.take(), Calls{});
  stick.move(900, 360);  // maps to (1390, 500), beyond the radius
  EXPECT_EQ(rig.take(), (Calls{placed(514, 1150, 500)}));
  stick.release(900, 360);
  EXPECT_EQ(rig.take(), (Calls{lifted(514, 1150, 500)}));
  stick.move(700, 360);  // not down
  stick.release(700, 360);
  EXPECT_EQ(rig.take(), Calls{});
}

TEST(MouseStick, KeyStartsAtTheTargetCentreAndNegativePointsAreRefused) {
  TouchRig rig;
  MouseStick stick(nullptr, &rig.touch, 44, {640, 360, 100}, {100, 100, 150}, {100, 100});
  stick.press(0, 0);
  EXPECT_EQ(rig.take(), (Calls{placed(44, 100, 100)}));
  stick.move(560, 360);  // maps to (-20, 100): not placed
  EXPECT_EQ(rig.take(), Calls{});
  stick.release(0, 0);
  EXPECT_EQ(rig.take(), (Calls{lifted(44, 100, 100)}));
  stick.press(560, 360);
  EXPECT_EQ(rig.take(), Calls{});
  EXPECT_TRUE(stick.setPosition(500, 600));
  EXPECT_EQ((std::pair{stick.circle().centreX, stick.circle().centreY}), (std::pair{500, 600}));
}

struct FrontSightTest : ::testing::Test {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  void SetUp() override {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    SDL_RenderSetScale(renderer, 1.5f, 0.5f);
  }
  void TearDown() override {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  // The user events pushed since the last call, as "code data1 data2".
  Calls pushed() {
    Calls events;
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT) == 1)
      events.push_back(std::to_string(event.user.code) + " " +
                       std::to_string(reinterpret_cast<intptr_t>(event.user.data1)) + " " +
                       std::to_string(reinterpret_cast<intptr_t>(event.user.data2)));
    return events;
  }
};

TEST_F(FrontSightTest, FingerFollowsTheMouseAndIsRecentredAtTheEdge) {
  TouchRig rig;
  {
    FrontSight sight(renderer, &rig.touch, 515, 640, 360, 200, 100, 100);
    sight.onMouseEvent(MOUSE_MOTION, 0, 700, 400);
    EXPECT_EQ(pushed(), (Calls{"1029 0 0"}));  // plain mouse forwarding off, once
    EXPECT_EQ(rig.take(), (Calls{placed(515, 700, 400)}));
    sight.onMouseEvent(MOUSE_MOTION, 0, 840, 360);  // exactly on the circle
    EXPECT_EQ(rig.take(), (Calls{placed(515, 840, 360)}));

    sight.onMouseEvent(MOUSE_MOTION, 0, 900, 360);
    EXPECT_EQ(rig.take(), (Calls{lifted(515, 900, 360), placed(515, 640, 360)}));
    EXPECT_EQ(pushed(), (Calls{"1031 960 180"}));  // the centre in window pixels

    sight.onMouseEvent(MOUSE_BUTTON_DOWN, MOUSE_BUTTON_LEFT, 640, 360);
    sight.onMouseEvent(MOUSE_WHEEL, 0, 0, 1);
    EXPECT_EQ(rig.take(), Calls{});
    EXPECT_EQ(pushed(), Calls{});
  }
  // Destroyed with its finger down: the finger is lifted.
  EXPECT_EQ(rig.take(), (Calls{lifted(515, 640, 360)}));
}

TEST_F(FrontSightTest, RightClickTogglesAiming) {
  TouchRig rig;
  FrontSight sight(renderer, &rig.touch, 515, 640, 360, 200, 100, 100);
  sight.onMouseEvent(MOUSE_BUTTON_DOWN, MOUSE_BUTTON_RIGHT, 640, 360);
  EXPECT_FALSE(sight.enabled());
  EXPECT_EQ(pushed(), (Calls{"1029 1 0"}));
  sight.onMouseEvent(MOUSE_MOTION, 0, 700, 400);
  EXPECT_EQ(rig.take(), Calls{});
  EXPECT_EQ(pushed(), Calls{});
  sight.onMouseEvent(MOUSE_BUTTON_UP, MOUSE_BUTTON_RIGHT, 640, 360);
  sight.onMouseEvent(MOUSE_BUTTON_DOWN, MOUSE_BUTTON_RIGHT, 640, 360);
  EXPECT_TRUE(sight.enabled());
  EXPECT_EQ(pushed(), (Calls{"1029 0 0"}));
  sight.onMouseEvent(MOUSE_MOTION, 0, 700, 400);
  EXPECT_EQ(rig.take(), (Calls{placed(515, 700, 400)}));
  EXPECT_EQ(pushed(), (Calls{"1029 0 0"}));  // the first aim also turns forwarding off
}
