/*
 * Drives the mouse and keyboard handlers end to end. SDL events built by small helpers go through
 * dispatchEvent to the mouse handler, the keyboard handler and the controller, and the recording
 * device shows which touch, key and text commands reach the phone. Phone and video share one size,
 * so recorded positions equal view positions. The last test opens a window on a virtual X display
 * to check fullscreen and text input handling.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>

#include "client/control/KeyboardEventHandler.h"
#include "client/control/MouseEventHandler.h"
#include "client/control/tests/RecordingDevice.h"
#include "client/events/EventDispatch.h"
#include "client/events/UserEvents.h"
#include "tests/support/Xvfb.h"

using namespace tavrin;
using tavrin::test::RecordingDevice;
using Calls = std::vector<std::string>;

namespace {

struct NoWindow : IWindowEventTarget {
  void onQuitEvent() override {}
  void onOwnWindowEvent(int, int, int) override {}
  void onJoystickAdded() override {}
  void onRotation(int) override {}
  void onWarpMouse(int, int) override {}
  void onStreamClosed() override {}
};

SDL_Event button(uint32_t type, uint8_t which, uint8_t clicks, int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.button.button = which;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  return e;
}
SDL_Event down(int x, int y, uint8_t clicks = 1, uint8_t which = SDL_BUTTON_LEFT) {
  return button(SDL_MOUSEBUTTONDOWN, which, clicks, x, y);
}
SDL_Event up(int x, int y, uint8_t clicks = 1, uint8_t which = SDL_BUTTON_LEFT) {
  return button(SDL_MOUSEBUTTONUP, which, clicks, x, y);
}
// state defaults to the left button held. Passing 0 gives a plain move with no button down.
SDL_Event motion(int x, int y, uint32_t state = SDL_BUTTON_LMASK) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEMOTION;
  e.motion.state = state;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}
SDL_Event wheel(int x, int y) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = x;
  e.wheel.y = y;
  return e;
}
SDL_Event windowEvent(uint8_t id) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = id;
  return e;
}
SDL_Event userEvent(int32_t code, intptr_t data1) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_USEREVENT;
  e.user.code = code;
  e.user.data1 = reinterpret_cast<void*>(data1);
  return e;
}
SDL_Event text(const char* utf8) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  // Copying at most one byte less than the field keeps the zero that SDL_zero left at its end.
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

// Phone and video of the same size, so phone positions read as view ones.
StartParams sameSize() {
  StartParams p{};
  p.displayWidth = p.videoWidth = 720;
  p.displayHeight = p.videoHeight = 1280;
  return p;
}

struct Handlers : ::testing::Test {
  RecordingDevice device;
  PhoneController controller;
  VirtualTouchDevice touch{controller};
  MouseEventHandler mouse{touch, 720, 1280};
  KeyboardEventHandler keyboard{controller, nullptr};
  NoWindow window;
  // Order matters because dispatchEvent stops at the first callback that returns true. The mouse
  // handler is asked before the keyboard handler and the controller.
  std::vector<IEventCallback*> callbacks{&mouse, &keyboard, &controller};

  // attach hands the controller the recording device and the geometry, so each test starts with a
  // phone bound.
  void SetUp() override { controller.attach(&device, sameSize()); }
  void feed(std::initializer_list<SDL_Event> events) {
    for (const auto& e : events) dispatchEvent(e, window, callbacks);
  }
};

}  // namespace

TEST_F(Handlers, DragOutOfTheWindowReleasesAtTheLastInsidePosition) {
  // The last motion has no button held. The finger stays at (200,300), the leave event releases it
  // there, and the up outside the view adds nothing.
  feed({down(100, 100), motion(150, 120), motion(200, 300), motion(200, 300, 0)});
  feed({windowEvent(SDL_WINDOWEVENT_LEAVE), up(-5, 300)});
  EXPECT_EQ(device.calls, (Calls{"points 5: 514@(100,100)", "points 5: 514@(150,120)", "points 5: 514@(200,300)",
                                 "multi 6: 514@(200,300)"}));
  EXPECT_FALSE(touch.hasContact(KEY_CODE_LMOUSE));
  // Leaving again with no finger down sends nothing.
  feed({windowEvent(SDL_WINDOWEVENT_LEAVE)});
  EXPECT_EQ(device.calls.size(), 4u);
}

TEST_F(Handlers, DoubleClickGivesOneTapOtherButtonsNothing) {
  // The second press carries clicks 2 and is dropped, so a double click yields one press and one
  // release.
  feed({down(10, 20), up(10, 20), down(10, 20, 2), up(10, 20, 2)});
  EXPECT_EQ(device.calls, (Calls{"points 5: 514@(10,20)", "multi 6: 514@(10,20)"}));
  device.calls.clear();
  for (uint8_t which : {SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE})
    feed({down(30, 30, 1, which), motion(40, 40, SDL_BUTTON(which)), up(40, 40, 1, which)});
  EXPECT_TRUE(device.calls.empty());
  EXPECT_EQ(touch.contactCount(), 0u);
}

TEST_F(Handlers, OnlyPositionsInsideTheVideoEdgesIncludedAreForwarded) {
  struct Case {
    int x, y;
    bool forwarded;
  };
  // Edges are inclusive: 720 and 1280 lie inside a 720 by 1280 view. One more is outside and sends
  // neither press nor release.
  const Case cases[] = {{720, 600, true}, {721, 600, false}, {300, 1280, true}, {300, 1281, false}, {0, 0, true}};
  for (const auto& c : cases) {
    device.calls.clear();
    feed({down(c.x, c.y), up(c.x, c.y)});
    EXPECT_EQ(device.calls.size(), c.forwarded ? 2u : 0u) << c.x << "," << c.y;
  }
  // Landscape: the bounds turn with the display.
  feed({userEvent(EVT_ROTATION, 1)});
  EXPECT_EQ(mouse.boundWidth(), 1280);
  EXPECT_EQ(mouse.boundHeight(), 720);
  device.calls.clear();
  // In landscape, 721 is past the height of 720, so the third press sends nothing and only the
  // first tap's two calls remain.
  feed({down(1280, 720), up(1280, 720), down(1000, 721)});
  EXPECT_EQ(device.calls.size(), 2u);
  // Rotation back, given as a byte (the upper bits are not read).
  feed({userEvent(EVT_ROTATION, 0x100)});
  EXPECT_EQ(mouse.boundWidth(), 720);
}

TEST_F(Handlers, MouseForwardingFollowsItsUserEvent) {
  feed({userEvent(EVT_MOUSE_FORWARD, 0), down(10, 10), up(10, 10)});
  EXPECT_TRUE(device.calls.empty());
  feed({userEvent(EVT_MOUSE_FORWARD, 1), down(10, 10)});
  EXPECT_EQ(device.calls.size(), 1u);
  // Shutdown: with the bounds zeroed only the corner (0, 0) is still inside.
  mouse.clearBounds();
  // After clearBounds the bounds are 0 by 0, so (1,1) is outside and the held finger is not moved.
  feed({motion(1, 1)});
  EXPECT_EQ(device.calls.size(), 1u);
}

TEST_F(Handlers, WheelNotchSwipesSixtyUnitsInTwentySteps) {
  struct Case {
    int dx, dy;
    int endX, endY;
  };
  // Each case starts at the centre of the view, (360,640). Each step moves 3 units of y in the
  // wheel's direction and dx units of x, so 20 steps give 640±60, and for dx 2 the x end is 360+40
  // = 400.
  for (const auto& c : {Case{0, 1, 360, 700}, Case{0, -1, 360, 580}, Case{2, 1, 400, 700}}) {
    device.calls.clear();
    feed({wheel(c.dx, c.dy)});
    // The 22 calls are the press, 20 steps and the release.
    ASSERT_EQ(device.calls.size(), 22u) << c.dy;
    EXPECT_EQ(device.calls.front(), "points 5: 516@(360,640)");
    const int stepY = c.dy > 0 ? 3 : -3;
    EXPECT_EQ(device.calls[1], "points 5: 516@(" + std::to_string(360 + c.dx) + "," + std::to_string(640 + stepY) + ")");
    EXPECT_EQ(device.calls[20], "points 5: 516@(" + std::to_string(c.endX) + "," + std::to_string(c.endY) + ")");
    EXPECT_EQ(device.calls.back(), "multi 6: 516@(" + std::to_string(c.endX) + "," + std::to_string(c.endY) + ")");
    EXPECT_FALSE(touch.hasContact(CONTACT_ID_WHEEL));
  }
  // A wheel swipe is consumed; the finger of the left button is another contact.
  EXPECT_TRUE(mouse.onMouse(SDL_MOUSEWHEEL, 0, 0, 0, 1));
  // A view smaller than 350 has no step: the finger stays and is lifted where it went down.
  MouseEventHandler small{touch, 300, 300};
  device.calls.clear();
  EXPECT_TRUE(small.wheelSwipe(0, 1));
  EXPECT_EQ(device.calls, (Calls{"points 5: 516@(150,150)", "multi 6: 516@(150,150)"}));
}

TEST_F(Handlers, SpecialKeysFromSymbolAndKeyboardState) {
  struct Case {
    const char* what;
    int32_t key;
    std::vector<SDL_Scancode> held;
    int32_t special;  // 0: nothing sent
  };
  // Ctrl with left Alt sends special 8 whatever the key, but right Alt does not count. Alt+Up
  // still sends 1, and keys with no mapping send nothing.
  const Case cases[] = {
      {"Ctrl+Alt+A", SDLK_a, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_LALT}, 8},
      {"RCtrl+Alt+Return", SDLK_RETURN, {SDL_SCANCODE_RCTRL, SDL_SCANCODE_LALT}, 8},
      {"Ctrl+A", SDLK_a, {SDL_SCANCODE_LCTRL}, 0},
      {"Ctrl+right Alt+A", SDLK_a, {SDL_SCANCODE_LCTRL, SDL_SCANCODE_RALT}, 0},
      {"Alt+Up", SDLK_UP, {SDL_SCANCODE_LALT}, 1},
      {"Right", SDLK_RIGHT, {}, 2},
      {"Down", SDLK_DOWN, {}, 3},
      {"Left", SDLK_LEFT, {}, 4},
      {"Backspace", SDLK_BACKSPACE, {}, 5},
      {"Return", SDLK_RETURN, {}, 6},
      {"Tab", SDLK_TAB, {}, 7},
      {"A", SDLK_a, {}, 0},
      {"Escape", SDLK_ESCAPE, {}, 0},
  };
  for (const auto& c : cases) {
    // Held keys are passed as an SDL keyboard state array with one byte per scancode, where
    // nonzero means down.
    std::array<uint8_t, SDL_NUM_SCANCODES> state{};
    for (auto s : c.held) state[s] = 1;
    device.calls.clear();
    keyboard.onKeyDown(c.key, state.data());
    EXPECT_EQ(device.calls, c.special ? Calls{"special " + std::to_string(c.special)} : Calls{}) << c.what;
  }
}

TEST_F(Handlers, KeysGoOutOnKeyDownOnlyAndWhileForwarding) {
  SDL_Event key;
  SDL_zero(key);
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_TAB;
  feed({key});
  key.type = SDL_KEYUP;
  feed({key});
  EXPECT_EQ(device.calls, (Calls{"special 7"}));

  feed({userEvent(EVT_KEYBOARD_FORWARD, 0)});
  EXPECT_FALSE(keyboard.forwardEnabled());
  key.type = SDL_KEYDOWN;
  // With forwarding off, neither the key nor the text reaches the device.
  feed({key, text("a")});
  EXPECT_EQ(device.calls.size(), 1u);
  feed({userEvent(EVT_KEYBOARD_FORWARD, 1)});
  EXPECT_TRUE(keyboard.onTextInput('b'));
  EXPECT_EQ(device.calls.back(), "char 98");
}

TEST_F(Handlers, TextSendsTheFirstByteOfEachEvent) {
  // Only the first byte of each text event goes out. The two-byte sequence sends 195 alone, and
  // "ab" sends only 97.
  feed({text("\xC3\xA9"), text("ab")});
  EXPECT_EQ(device.calls, (Calls{"char 195", "char 97"}));
  // A failing device answer and a controller without a device both make onTextInput return false.
  device.result = E_FAIL;
  EXPECT_FALSE(keyboard.onTextInput('x'));
  PhoneController unbound;
  KeyboardEventHandler without{unbound, nullptr};
  EXPECT_FALSE(without.onTextInput('x'));
}

TEST(KeyboardWindow, MaximiseGoesFullDesktopAndEscapeComesBack) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  // SDL is pointed at the virtual X display through the environment before SDL_Init reads it.
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* sdl = SDL_CreateWindow("t", 0, 0, 300, 500, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  ASSERT_NE(sdl, nullptr);
  PhoneController controller;
  {
    // Built with a window, the handler starts SDL text input, and its destructor stops it again,
    // as checked after the block.
    KeyboardEventHandler keyboard{controller, sdl};
    EXPECT_TRUE(SDL_IsTextInputActive());
    // A resize is not consumed. A maximise is consumed and switches the window to desktop
    // fullscreen.
    EXPECT_FALSE(keyboard.onWindowEvent(SDL_WINDOWEVENT_RESIZED, 1, 1));
    EXPECT_TRUE(keyboard.onWindowEvent(SDL_WINDOWEVENT_MAXIMIZED, 0, 0));
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
    // Escape leaves desktop fullscreen and is not consumed. The window keeps its resizable flag.
    EXPECT_FALSE(keyboard.onKey(SDL_KEYDOWN, SDLK_ESCAPE));
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
  }
  EXPECT_FALSE(SDL_IsTextInputActive());
  SDL_DestroyWindow(sdl);
  SDL_Quit();
}
