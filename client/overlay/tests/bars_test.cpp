// The side bar and the menu bar on SDL's software renderer with the images the
// build draws: layouts in both orientations, clicks, hover and press frames,
// tooltips and the phone keys they press.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "client/control/PhoneController.h"
#include "client/control/tests/RecordingDevice.h"
#include "client/events/UserEvents.h"
#include "client/overlay/MenuBar.h"
#include "client/overlay/MessageBoard.h"
#include "client/overlay/SideBar.h"

using namespace tavrin;

namespace {

// Each test gets a fresh 1200 x 1200 software renderer, a controller attached to a recording
// device, and an empty event queue.
struct Bars : ::testing::Test {
  static void SetUpTestSuite() {
    // Images are looked up under the build directory; AMissingImageFailsInit shows that pointing
    // this elsewhere makes loading fail.
    setenv("TAVRIN_HOME", TAVRIN_BIN_DIR, 1);
    // The software renderer draws into a surface, so only the event queue needs SDL set up.
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  }
  void SetUp() override {
    surface = SDL_CreateRGBSurfaceWithFormat(0, 1200, 1200, 32, SDL_PIXELFORMAT_RGBA8888);
    ASSERT_NE(surface, nullptr);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    StartParams params{};
    params.displayWidth = 1080;
    params.displayHeight = 1920;
    params.videoWidth = 720;
    params.videoHeight = 1280;
    // With the device attached, the bars' PressKey calls end up in device.calls.
    controller.attach(&device, params);
    // Emptied so that userEvents sees only what this test posts.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  // User events posted since the last call, as (code, data1).
  std::vector<std::pair<int, intptr_t>> userEvents() {
    std::vector<std::pair<int, intptr_t>> out;
    SDL_Event e;
    // Only user events are kept; any other event is drained and dropped.
    while (SDL_PollEvent(&e))
      if (e.type == SDL_USEREVENT) out.emplace_back(e.user.code, reinterpret_cast<intptr_t>(e.user.data1));
    return out;
  }
  // The bar drawn at (x0, y0); the colour of its pixel at bar point (x, y).
  uint32_t pixelAt(BaseBar& bar, int x0, int y0, int x, int y) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // render also sets the bar's origin to (x0, y0), so later clicks are read relative to that
    // point.
    bar.render(SDL_Rect{x0, y0, bar.width(), bar.height()});
    uint32_t p = 0;
    SDL_Rect one{x0 + x, y0 + y, 1, 1};
    // One pixel read back as an RGBA8888 value.
    SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_RGBA8888, &p, 4);
    return p;
  }
  // Integer halves: a 60 x 60 button at y 350 has its centre at (30, 380).
  static SDL_Point centre(const Button& b) { return {b.rect.x + b.rect.w / 2, b.rect.y + b.rect.h / 2}; }

  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  test::RecordingDevice device;
  PhoneController controller;
  MessageBoard board;
};

std::vector<SDL_Rect> rects(const BaseBar& bar) {
  std::vector<SDL_Rect> out;
  for (size_t i = 0; i < bar.buttonCount(); ++i) out.push_back(bar.button(i).rect);
  return out;
}

// SDL_Rect has no equality operator.
bool same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

}  // namespace

TEST_F(Bars, LayoutsFollowTheOrientation) {
  // Side bar buttons are square (96 x 96 frames), the menu bar's 3:2 (144 x 96).
  SideBar side(controller, board);
  ASSERT_TRUE(side.init(renderer, 60, 1000));
  MenuBar menu(controller, board);
  ASSERT_TRUE(menu.init(renderer, 720, 65));

  // The side rectangles follow placeInLine with 60-long squares and margin 290: volume up, first
  // in LINE, sits at 290 and power at 350. The menu rectangles follow from 97 or 43 long buttons
  // with margins 214 or 295.
  struct Case {
    int rotation;
    int sideW, sideH;
    // In table order: power, volume up, volume down, input switch, separator, set, clear.
    std::vector<SDL_Rect> side;
    int menuW, menuH;
    std::vector<SDL_Rect> menu;  // back, home, menu
  } cases[] = {
      {0, 60, 1000,
       {{0, 350, 60, 60}, {0, 290, 60, 60}, {0, 410, 60, 60}, {0, 470, 60, 60}, {0, 530, 60, 60}, {0, 590, 60, 60},
        {0, 650, 60, 60}},
       720, 65, {{214, 0, 97, 65}, {311, 0, 97, 65}, {408, 0, 97, 65}}},
      {1, 1000, 60,
       {{350, 0, 60, 60}, {290, 0, 60, 60}, {410, 0, 60, 60}, {470, 0, 60, 60}, {530, 0, 60, 60}, {590, 0, 60, 60},
        {650, 0, 60, 60}},
       65, 720, {{0, 295, 65, 43}, {0, 338, 65, 43}, {0, 381, 65, 43}}},
      {2, 60, 1000,
       {{0, 350, 60, 60}, {0, 290, 60, 60}, {0, 410, 60, 60}, {0, 470, 60, 60}, {0, 530, 60, 60}, {0, 590, 60, 60},
        {0, 650, 60, 60}},
       720, 65, {{214, 0, 97, 65}, {311, 0, 97, 65}, {408, 0, 97, 65}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rotation);
    // Rotation 0 checks the layout init made, with no rotate call.
    if (c.rotation != 0) {
      side.rotate(c.rotation);
      menu.rotate(c.rotation);
    }
    EXPECT_EQ(side.width(), c.sideW);
    EXPECT_EQ(side.height(), c.sideH);
    EXPECT_EQ(menu.width(), c.menuW);
    EXPECT_EQ(menu.height(), c.menuH);
    auto s = rects(side), m = rects(menu);
    for (size_t i = 0; i < c.side.size(); ++i)
      EXPECT_TRUE(same(s[i], c.side[i])) << "side " << i << ": " << s[i].x << "," << s[i].y << " " << s[i].w << "x" << s[i].h;
    for (size_t i = 0; i < c.menu.size(); ++i)
      EXPECT_TRUE(same(m[i], c.menu[i])) << "menu " << i << ": " << m[i].x << "," << m[i].y << " " << m[i].w << "x" << m[i].h;
  }
}

TEST_F(Bars, PhoneKeyButtonsPressTheirKeys) {
  SideBar side(controller, board);
  ASSERT_TRUE(side.init(renderer, 60, 1000));
  MenuBar menu(controller, board);
  ASSERT_TRUE(menu.init(renderer, 720, 65));
  struct Case {
    BaseBar* bar;
    size_t index;
    const char* call;
  } cases[] = {{&menu, MenuBar::BACK, "key 158"},   {&menu, MenuBar::HOME, "key 102"},
               {&menu, MenuBar::MENU, "key 139"},   {&side, SideBar::POWER, "key 116"},
               {&side, SideBar::VOLUME_UP, "key 115"}, {&side, SideBar::VOLUME_DOWN, "key 114"}};
  for (const Case& c : cases) {
    device.calls.clear();
    SDL_Point p = centre(c.bar->button(c.index));
    // onMouse returns false even when the click hits a button.
    EXPECT_FALSE(c.bar->onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, p.x, p.y));
    EXPECT_EQ(device.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(c.bar->button(c.index).state, Button::PRESSED);
  }

  // Without a device a key press does nothing (and does not fail).
  controller.reset();
  device.calls.clear();
  SDL_Point p = centre(menu.button(MenuBar::HOME));
  menu.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, p.x, p.y);
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(Bars, ClickOnASharedEdgeActsOnBothButtons) {
  SideBar side(controller, board);
  ASSERT_TRUE(side.init(renderer, 60, 1000));
  // Volume up lies directly above power: y 290..350 and 350..410.
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 30, 350);
  EXPECT_EQ(device.calls, (std::vector<std::string>{"key 116", "key 115"}));
  EXPECT_EQ(side.button(SideBar::POWER).state, Button::PRESSED);
  EXPECT_EQ(side.button(SideBar::VOLUME_UP).state, Button::PRESSED);
  EXPECT_EQ(side.button(SideBar::VOLUME_DOWN).state, Button::NORMAL);
}

TEST_F(Bars, ClicksAreReadInTheRectangleTheBarWasDrawnInto) {
  SideBar side(controller, board);
  ASSERT_TRUE(side.init(renderer, 60, 1000));
  // Drawn at x 720, so the bar's origin is 720 and a click at the button's bar coordinates lands
  // left of the bar.
  pixelAt(side, 720, 0, 0, 0);  // drawn beside a 720-wide video
  SDL_Point p = centre(side.button(SideBar::POWER));
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, p.x, p.y);
  EXPECT_TRUE(device.calls.empty());
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 720 + p.x, p.y);
  EXPECT_EQ(device.calls, std::vector<std::string>{"key 116"});
}

TEST_F(Bars, HoverAndPressChangeTheDrawnFrame) {
  MenuBar menu(controller, board);
  ASSERT_TRUE(menu.init(renderer, 720, 65));
  const Button& home = menu.button(MenuBar::HOME);
  // A point of the tile, off the glyph: black, then the light tile, then the accent.
  int x = home.rect.x + home.rect.w / 8 + 2, y = home.rect.h / 2;
  uint32_t normal = pixelAt(menu, 0, 0, x, y);
  // The home button hovers, so motion over it switches its frame.
  menu.onMouse(SDL_MOUSEMOTION, 0, 0, x, y);
  EXPECT_EQ(home.state, Button::HOVERED);
  uint32_t hovered = pixelAt(menu, 0, 0, x, y);
  menu.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, x, y);
  uint32_t pressed = pixelAt(menu, 0, 0, x, y);
  EXPECT_NE(normal, hovered);
  EXPECT_NE(hovered, pressed);
  EXPECT_NE(normal, pressed);
  // Moving away: normal again.
  menu.onMouse(SDL_MOUSEMOTION, 0, 0, 5, 5);
  EXPECT_EQ(home.state, Button::NORMAL);
  // The state change is news; pixelAt renders, which clears it.
  EXPECT_TRUE(menu.hasNews());
  EXPECT_EQ(pixelAt(menu, 0, 0, x, y), normal);
  // Nothing changed since that frame: the renderer may skip drawing the bar.
  EXPECT_FALSE(menu.hasNews());
  // Every button stays NORMAL, so no state changes and there is no news.
  menu.onMouse(SDL_MOUSEMOTION, 0, 0, 6, 5);
  EXPECT_FALSE(menu.hasNews());
  // A turn always counts as news.
  menu.rotate(1);
  EXPECT_TRUE(menu.hasNews());
}

TEST_F(Bars, InputSwitchTogglesForwardingAndKeepsItsLook) {
  SideBar side(controller, board);
  ASSERT_TRUE(side.init(renderer, 60, 1000));
  // Forwarding starts off.
  EXPECT_EQ(userEvents(), (std::vector<std::pair<int, intptr_t>>{{EVT_KEYBOARD_FORWARD, 0}}));

  SDL_Point sw = centre(side.button(SideBar::INPUT_SWITCH));
  SDL_Point power = centre(side.button(SideBar::POWER));
  SDL_Point sep = centre(side.button(SideBar::SEPARATOR));
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, sw.x, sw.y);
  EXPECT_TRUE(side.keyboardForwarding());
  EXPECT_EQ(userEvents(), (std::vector<std::pair<int, intptr_t>>{{EVT_KEYBOARD_FORWARD, 1}}));
  // Other clicks and hovering leave it drawn pressed.
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, power.x, power.y);
  // Power's click leaves the switch alone, and motion skips it because it does not hover.
  side.onMouse(SDL_MOUSEMOTION, 0, 0, sw.x, sw.y);
  EXPECT_EQ(side.button(SideBar::INPUT_SWITCH).state, Button::PRESSED);
  // The separator changes nothing.
  device.calls.clear();
  // A hit on the separator is skipped entirely.
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, sep.x, sep.y);
  EXPECT_EQ(side.button(SideBar::SEPARATOR).state, Button::NORMAL);
  EXPECT_EQ(side.button(SideBar::INPUT_SWITCH).state, Button::PRESSED);
  EXPECT_TRUE(device.calls.empty());
  // Drains the events from the power click and the other clicks.
  userEvents();

  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, sw.x, sw.y);
  EXPECT_FALSE(side.keyboardForwarding());
  EXPECT_EQ(side.button(SideBar::INPUT_SWITCH).state, Button::NORMAL);
  EXPECT_EQ(userEvents(), (std::vector<std::pair<int, intptr_t>>{{EVT_KEYBOARD_FORWARD, 0}}));
}

TEST_F(Bars, KeyMapButtonsPostTheirEventsAndTooltips) {
  SideBar side(controller, board);
  ASSERT_TRUE(side.init(renderer, 60, 1000));
  // Drops the initial forwarding-off event.
  userEvents();
  SDL_Point set = centre(side.button(SideBar::SET_KEYS));
  SDL_Point clear = centre(side.button(SideBar::CLEAR_KEYS));
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, set.x, set.y);
  // A second click toggles editing off again.
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, set.x, set.y);
  EXPECT_EQ(userEvents(), (std::vector<std::pair<int, intptr_t>>{{EVT_KEYMAP_EDIT, 1}, {EVT_KEYMAP_EDIT, 0}}));
  // The trash asks first: one click only says so, the second one clears,
  // and the click after that asks again.
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, clear.x, clear.y);
  EXPECT_TRUE(userEvents().empty());
  EXPECT_EQ(board.current(SDL_GetTicks()), SideBar::CLEAR_KEYS_CONFIRM);
  EXPECT_TRUE(board.sticky());
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, clear.x, clear.y);
  EXPECT_EQ(userEvents(), (std::vector<std::pair<int, intptr_t>>{{EVT_KEYMAP_CLEAR, 0}}));
  // The clear disarmed it, so this click arms it again instead of clearing.
  side.onMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, clear.x, clear.y);
  EXPECT_TRUE(userEvents().empty());
  // Asking at a time past the window clears the sticky notice, so the tooltips below can show.
  board.current(SDL_GetTicks() + SideBar::CLEAR_CONFIRM_MS + 1);  // the notice runs out

  // Hovering shows the tooltip for a second, replaced by the next one.
  uint32_t now = SDL_GetTicks();
  // A hover posts the tooltip as a non-sticky message for TOOLTIP_MS.
  side.onMouse(SDL_MOUSEMOTION, 0, 0, set.x, set.y);
  EXPECT_EQ(board.current(now), SET_KEYS_TOOLTIP);
  EXPECT_FALSE(board.sticky());
  // Not sticky, so the next button's tooltip replaces it at once.
  side.onMouse(SDL_MOUSEMOTION, 0, 0, clear.x, clear.y);
  EXPECT_EQ(board.current(now), SideBar::CLEAR_KEYS_TOOLTIP);
  // 2000 ms is past the tooltip's 1000 ms, so the board is empty again.
  EXPECT_EQ(board.current(now + 2000), "");
  // Buttons without a tooltip post nothing.
  SDL_Point power = centre(side.button(SideBar::POWER));
  // Power hovers, but its tooltip is empty, so nothing is posted.
  side.onMouse(SDL_MOUSEMOTION, 0, 0, power.x, power.y);
  EXPECT_EQ(board.current(SDL_GetTicks()), "");
}

TEST_F(Bars, AMissingImageFailsInit) {
  // The first image cannot be found, so loading fails.
  setenv("TAVRIN_HOME", "/nonexistent", 1);
  SideBar side(controller, board);
  EXPECT_FALSE(side.init(renderer, 60, 1000));
  setenv("TAVRIN_HOME", TAVRIN_BIN_DIR, 1);
  // A null renderer and a zero width are rejected before any image is loaded.
  EXPECT_FALSE(side.init(nullptr, 60, 1000));
  EXPECT_FALSE(side.init(renderer, 0, 1000));
}
