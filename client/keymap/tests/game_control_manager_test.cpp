// The game control manager driven the way the main loop drives it: SDL
// events pushed into the queue and dispatched to the window's callbacks, the
// manager first and a recorder after it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client/events/EventDispatch.h"
#include "client/events/UserEvents.h"
#include "client/keymap/ButtonItems.h"
#include "client/keymap/GameControlManager.h"
#include "client/keymap/StickItems.h"
#include "client/keymap/tests/ItemTestRig.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros (None, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace tavrin;
using tavrin::test::readFile;
using tavrin::test::TempDir;
using tavrin::test::writeFile;
using Calls = std::vector<std::string>;

namespace {

constexpr int W = 720, H = 1280;

struct NoWindow : IWindowEventTarget {
  void onQuitEvent() override {}
  void onOwnWindowEvent(int, int, int) override {}
  void onJoystickAdded() override {}
  void onRotation(int) override {}
  void onWarpMouse(int, int) override {}
  void onStreamClosed() override {}
};

// What reaches the callbacks after the manager.
struct Recorder : IEventCallback {
  std::vector<intptr_t> mouseForward;
  std::vector<int32_t> keysDown;
  bool onKey(uint32_t type, int32_t key) override {
    if (type == SDL_KEYDOWN) keysDown.push_back(key);
    return false;
  }
  bool onUserEvent(int32_t code, intptr_t data1, intptr_t) override {
    if (code == EVT_MOUSE_FORWARD) mouseForward.push_back(data1);
    return false;
  }
};

void pushUser(int32_t code) { ASSERT_TRUE(pushUserEvent(code, 0, 0)); }

void pushMouse(uint32_t type, int button, int x, int y, int clicks = 1) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.state = uint32_t(button);
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = uint8_t(button);
    e.button.clicks = uint8_t(clicks);
    e.button.x = x;
    e.button.y = y;
  }
  ASSERT_EQ(SDL_PushEvent(&e), 1);
}

void pushClick(int button, int x, int y) {
  pushMouse(SDL_MOUSEBUTTONDOWN, button, x, y);
  pushMouse(SDL_MOUSEBUTTONUP, button, x, y);
}

void pushKey(SDL_Keycode key) {
  for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
}

std::string fixture(const std::string& name) {
  return readFile(std::string(TAVRIN_SOURCE_DIR) + "/client/keymap/tests/fixtures/" + name);
}

std::string portraitKeyMap(const std::string& keys) {
  return R"({"GameName": "G", "KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [)" + keys + "]}]}";
}

// One more key record than a map may hold, spread over two layouts.
std::string tooManyKeys() {
  std::string keys[2];
  for (size_t i = 0; i <= MAX_KEY_MAP_RECORDS; ++i)
    keys[i % 2] += (keys[i % 2].empty() ? "" : ",") + std::string(R"({"ScanCode": )") + std::to_string(i + 4) +
                   R"(, "PosX": 10, "PosY": 10})";
  return R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [)" + keys[0] +
         R"(]}, {"Resolution": 720, "Direction": 0, "Keys": [)" + keys[1] + "]}]}";
}

struct Placed {
  int32_t code, x, y;
  bool operator==(const Placed&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << p.code << "@(" << p.x << "," << p.y << ")";
}

std::vector<Placed> placed(const ItemTable& table) {
  std::vector<Placed> out;
  for (const auto& entry : table) {
    auto* picture = dynamic_cast<MoveableItem*>(entry.item.get());
    out.push_back({entry.code, picture ? picture->x() : -1, picture ? picture->y() : -1});
  }
  return out;
}

struct ManagerTest : ::testing::Test {
  TempDir dir;
  test::TouchRig rig;
  std::vector<std::string> notices;
  std::optional<std::string> chosen;
  int chooserCalls = 0;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<GameControlManager> manager;
  Recorder recorder;
  NoWindow window;

  void SetUp() override {
    test::itemDataHome();
    // Video gives SDL its keyboard layout, which turns key symbols into scancodes.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // Square, so the view fits both ways round.
    surface = SDL_CreateRGBSurfaceWithFormat(0, H, H, 32, SDL_PIXELFORMAT_RGBA32);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    manager = makeManager([this](SDL_Renderer*, int32_t, int32_t) {
      ++chooserCalls;
      return chosen;
    });
  }
  void TearDown() override {
    manager.reset();  // the items' textures go before their renderer
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  std::unique_ptr<GameControlManager> makeManager(GameControlManager::Chooser chooser) {
    auto m = std::make_unique<GameControlManager>(
        &rig.touch, [this](const char* text, uint32_t, bool) { notices.push_back(text); }, std::move(chooser));
    EXPECT_TRUE(m->init(renderer, W, H));
    return m;
  }
  // Dispatches everything queued, as the main loop does, also what the
  // callbacks push meanwhile (SDL hands those out on the next round of polls).
  void run() {
    for (bool any = true; any;) {
      any = false;
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        any = true;
        dispatchEvent(e, window, {manager.get(), &recorder});
      }
    }
  }
  void useKeyMap(const std::string& text) {
    chosen = dir.file("game.json");
    writeFile(*chosen, text);
  }
  void toggle() {
    pushUser(EVT_KEYMAP_EDIT);
    run();
  }
  std::shared_ptr<ControlItem> item(int32_t code) const { return manager->items().find(code); }
  uint32_t pixel(int x, int y) {
    SDL_RenderPresent(renderer);
    Uint32 value = static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
    Uint8 r, g, b;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  }
};

TEST_F(ManagerTest, CancelledChooserKeepsPlayingAndItsKeysGoNoFurther) {
  manager = makeManager(nullptr);  // the chooser of the client window
  pushUser(EVT_KEYMAP_EDIT);
  pushKey(SDLK_ESCAPE);
  run();
  EXPECT_FALSE(manager->editing());
  EXPECT_TRUE(manager->items().empty());
  EXPECT_EQ(recorder.mouseForward, std::vector<intptr_t>{});
  EXPECT_EQ(recorder.keysDown, std::vector<int32_t>{});
}

TEST_F(ManagerTest, UnusableKeyMapsLeaveItPlayingWithoutItems) {
  struct Case {
    const char* name;
    std::optional<std::string> text;
    std::vector<std::string> notices;
  } cases[] = {
      {"not JSON", "{", {}},
      {"too many keys", tooManyKeys(), {KEY_MAP_TOO_LARGE_NOTICE}},
      {"a label too long", portraitKeyMap(R"({"ScanCode": 44, "Alias": ")" + std::string(MAX_LABEL_BYTES + 1, 'x') + "\"}"),
       {KEY_MAP_TOO_LARGE_NOTICE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    useKeyMap(*c.text);
    toggle();
    EXPECT_FALSE(manager->editing());
    EXPECT_TRUE(manager->items().empty());
    EXPECT_EQ(recorder.mouseForward, std::vector<intptr_t>{});
    EXPECT_EQ(notices, c.notices);
  }
}

// Add, drag, assign, refuse, delete, save: the whole editing session, and the
// saved file builds the same items again.
TEST_F(ManagerTest, EditingSessionIsSavedAndLoadsBack) {
  useKeyMap(fixture("every_kind.json"));
  toggle();
  ASSERT_TRUE(manager->editing());
  EXPECT_EQ(recorder.mouseForward, std::vector<intptr_t>{0});
  ASSERT_EQ(manager->items().size(), 8u);
  EXPECT_EQ(chooserCalls, 1);

  // Two clicks on empty spots: one unassigned button, at the first, selected.
  pushClick(SDL_BUTTON_LEFT, 300, 400);
  pushClick(SDL_BUTTON_LEFT, 400, 200);
  run();
  auto none = std::dynamic_pointer_cast<KeyButton>(item(KEY_CODE_NONE));
  ASSERT_TRUE(none);
  EXPECT_EQ(manager->items().size(), 9u);
  EXPECT_EQ(none->labelText(), "None");
  EXPECT_EQ((Placed{KEY_CODE_NONE, none->x(), none->y()}), (Placed{KEY_CODE_NONE, 300, 400}));
  EXPECT_EQ(manager->selection(), static_cast<MoveableItem*>(none.get()));

  // Dragging moves the selection; motion without the left button does not.
  pushMouse(SDL_MOUSEMOTION, SDL_BUTTON_LMASK, 350, 450);
  pushMouse(SDL_MOUSEMOTION, 0, 10, 10);
  run();
  EXPECT_EQ((std::pair{none->x(), none->y()}), (std::pair{350, 450}));

  // A then B: only A is taken, by the one unassigned button.
  pushKey(SDLK_a);
  pushKey(SDLK_b);
  run();
  EXPECT_FALSE(item(KEY_CODE_NONE));
  EXPECT_EQ(item(SDL_SCANCODE_A), none);
  EXPECT_FALSE(item(SDL_SCANCODE_B));
  EXPECT_EQ(none->code(), SDL_SCANCODE_A);
  EXPECT_EQ(none->labelText(), "A");

  // A key already mapped is refused to a new unassigned button.
  pushClick(SDL_BUTTON_LEFT, 300, 600);
  pushKey(SDLK_a);
  run();
  EXPECT_TRUE(item(KEY_CODE_NONE));
  EXPECT_EQ(item(SDL_SCANCODE_A), none);

  // Right clicks delete key buttons only.
  pushClick(SDL_BUTTON_RIGHT, 150, 800);   // cross key
  pushClick(SDL_BUTTON_RIGHT, 620, 1100);  // Jump
  pushClick(SDL_BUTTON_RIGHT, 300, 600);   // the new unassigned one
  run();
  EXPECT_TRUE(item(26));
  EXPECT_FALSE(item(SDL_SCANCODE_SPACE));
  EXPECT_FALSE(item(KEY_CODE_NONE));
  EXPECT_EQ(manager->selection(), nullptr);

  // Nothing reached the phone while editing.
  EXPECT_EQ(rig.take(), Calls{});

  std::vector<Placed> edited = placed(manager->items());
  toggle();
  EXPECT_FALSE(manager->editing());
  EXPECT_EQ(recorder.mouseForward, (std::vector<intptr_t>{0, 1}));

  KeyMapLoader loader(&rig.touch, nullptr);
  ItemTable reloaded;
  ASSERT_TRUE(loader.load(*chosen, renderer, W, H, reloaded));
  // Key buttons are written after the other kinds, in table order.
  std::vector<Placed> sticks, buttons;
  for (const Placed& p : edited)
    (dynamic_cast<KeyButton*>(item(p.code).get()) ? buttons : sticks).push_back(p);
  sticks.insert(sticks.end(), buttons.begin(), buttons.end());
  EXPECT_EQ(placed(reloaded), sticks);
  EXPECT_EQ(std::dynamic_pointer_cast<KeyButton>(reloaded.find(SDL_SCANCODE_A))->labelText(), "A");
  reloaded.clear();

  // The next toggle edits the same items without asking again; clearing
  // empties the table and the next toggle asks.
  toggle();
  EXPECT_TRUE(manager->editing());
  EXPECT_EQ(chooserCalls, 1);
  toggle();
  pushUser(EVT_KEYMAP_CLEAR);
  run();
  EXPECT_TRUE(manager->items().empty());
  chosen.reset();
  toggle();
  EXPECT_EQ(chooserCalls, 2);
  EXPECT_FALSE(manager->editing());
}

TEST_F(ManagerTest, LeftMouseButtonPressesAtItsOwnPoint) {
  useKeyMap(portraitKeyMap(R"({"VirtualKeyType": 0, "ScanCode": 514, "Alias": "", "PosX": 620, "PosY": 1100})"));
  toggle();
  toggle();
  ASSERT_FALSE(manager->editing());
  ASSERT_TRUE(item(KEY_CODE_LMOUSE));

  pushMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 200);
  run();
  EXPECT_EQ(rig.take(), (Calls{"points 5: 514@(620,1100)"}));
  EXPECT_EQ(manager->pressed().size(), 1u);
  pushMouse(SDL_MOUSEMOTION, SDL_BUTTON_LMASK, 150, 250);
  pushMouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 50, 60);
  run();
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 514@(620,1100)"}));
  EXPECT_TRUE(manager->pressed().empty());

  // Outside the view, and a right button with no item, touch nothing; a point
  // on the right or bottom edge still counts.
  pushClick(SDL_BUTTON_LEFT, W + 1, 100);
  pushClick(SDL_BUTTON_RIGHT, 100, 100);
  run();
  EXPECT_EQ(rig.take(), Calls{});
  pushClick(SDL_BUTTON_LEFT, W, H);
  run();
  EXPECT_EQ(rig.take(), (Calls{"points 5: 514@(620,1100)", "multi 6: 514@(620,1100)"}));

  // Held when key editing begins: lifted then, since its release would come
  // while editing and be dropped.
  pushMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 200);
  run();
  rig.take();
  toggle();
  ASSERT_TRUE(manager->editing());
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 514@(620,1100)"}));
  EXPECT_TRUE(manager->pressed().empty());
  pushMouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 200);
  toggle();
  EXPECT_EQ(rig.take(), Calls{});
}

TEST_F(ManagerTest, DrawsBackgroundAndItemsWhileEditingAndHintsWhilePlaying) {
  useKeyMap(portraitKeyMap(R"({"VirtualKeyType": 0, "ScanCode": 44, "Alias": "", "PosX": 620, "PosY": 1100})"));
  const SDL_Rect all{0, 0, W, H};
  auto frame = [&] {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    manager->render(all);
  };
  frame();
  EXPECT_EQ(pixel(300, 300), 0u);
  toggle();
  frame();
  EXPECT_EQ(pixel(300, 300), 0x808080u);  // portrait background
  EXPECT_EQ(pixel(575, 1055), 0xFF0000u);  // the button, full size
  toggle();
  frame();
  EXPECT_EQ(pixel(300, 300), 0u);
  EXPECT_EQ(pixel(575, 1055), 0u);
  EXPECT_EQ(pixel(600, 1085), 0x00FF00u);  // the hint, half size

  // Turned to landscape: W and H swap, the other background.
  manager->rotate(1);
  EXPECT_EQ((std::pair{manager->width(), manager->height()}), (std::pair{H, W}));
  toggle();
  frame();
  EXPECT_EQ(pixel(300, 300), 0x404040u);
  manager->rotate(2);
  EXPECT_EQ((std::pair{manager->width(), manager->height()}), (std::pair{W, H}));
}

// Without items the overlay asks for no frames of its own; with items it is
// polled and drawn every frame.
TEST_F(ManagerTest, AsksForFramesOnlyWhileItHasSomethingToShow) {
  useKeyMap(portraitKeyMap(R"({"VirtualKeyType": 0, "ScanCode": 44, "Alias": "", "PosX": 620, "PosY": 1100})"));
  const SDL_Rect all{0, 0, W, H};
  manager->render(all);
  EXPECT_FALSE(manager->hasNews());
  toggle();
  EXPECT_TRUE(manager->hasNews());
  toggle();
  manager->render(all);
  EXPECT_TRUE(manager->hasNews());  // items to poll
  pushUser(EVT_KEYMAP_CLEAR);
  run();
  EXPECT_TRUE(manager->hasNews());  // the cleared items must go from the view
  manager->render(all);
  EXPECT_FALSE(manager->hasNews());
}

TEST_F(ManagerTest, InitNeedsRendererSizeAndPortraitBackground) {
  GameControlManager m(&rig.touch, nullptr);
  EXPECT_FALSE(m.init(nullptr, W, H));
  EXPECT_FALSE(m.init(renderer, 0, H));
  EXPECT_FALSE(m.init(renderer, W, 0));
  EXPECT_TRUE(m.init(renderer, W, H));
  TempDir empty;
  std::string home = getenv("TAVRIN_HOME");
  setenv("TAVRIN_HOME", empty.path().c_str(), 1);
  EXPECT_FALSE(m.init(renderer, W, H));
  setenv("TAVRIN_HOME", home.c_str(), 1);
}

// A controller made with SDL's virtual joystick, opened as the window opens
// it; unplugged and plugged in again it gets a new instance id.
TEST_F(ManagerTest, ControllerDrivesTheStickAlsoAfterReplugging) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  auto attach = [] {
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 4, 0);
    EXPECT_GE(index, 0) << SDL_GetError();
    return SDL_JoystickOpen(index);
  };
  SDL_Joystick* joystick = attach();
  ASSERT_NE(joystick, nullptr);
  const SDL_JoystickID firstId = SDL_JoystickInstanceID(joystick);

  useKeyMap(portraitKeyMap(
      R"({"VirtualKeyType": 6, "ScanCode": 1030, "Alias": "", "PosX": 200, "PosY": 1100, "Radius": 150, "Which": 0},
         {"VirtualKeyType": 0, "ScanCode": 1024, "Alias": "", "PosX": 520, "PosY": 1150})"));
  toggle();
  toggle();
  ASSERT_EQ(manager->items().size(), 2u);
  run();
  rig.take();

  auto axis = [&](int which, int16_t value) {
    SDL_JoystickSetVirtualAxis(joystick, which, value);
    SDL_JoystickUpdate();
    run();
    Calls calls = rig.take();
    return calls.empty() ? std::string() : calls.back();
  };
  SDL_JoystickSetVirtualButton(joystick, 0, 1);
  SDL_JoystickUpdate();
  run();
  EXPECT_EQ(rig.take(), (Calls{"points 5: 1024@(520,1150)"}));
  SDL_JoystickSetVirtualButton(joystick, 0, 0);
  SDL_JoystickUpdate();
  run();
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 1024@(520,1150)"}));
  EXPECT_EQ(axis(0, 32767), "points 5: 1030@(350,1100)");
  EXPECT_EQ(axis(0, 0), "multi 6: 1030@(200,1100)");

  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(0);
  run();
  joystick = attach();
  ASSERT_NE(joystick, nullptr);
  EXPECT_NE(SDL_JoystickInstanceID(joystick), firstId);
  run();
  rig.take();
  EXPECT_EQ(axis(1, 32767), "points 5: 1030@(200,1250)");
  EXPECT_EQ(axis(1, 0), "multi 6: 1030@(200,1100)");

  // Another instance than the game's controller is not listened to.
  manager->onJoyAxis(SDL_JoystickInstanceID(joystick) + 7, 0, 32767);
  manager->onJoyButton(SDL_JoystickInstanceID(joystick) + 7, SDL_JOYBUTTONDOWN, 0);
  EXPECT_EQ(rig.take(), Calls{});

  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(0);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

// The same on a private X server, so SDL's keyboard state follows real key
// presses.
struct ManagerOnX : ManagerTest {
  test::Xvfb xvfb;
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok());
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ManagerTest::SetUp();
  }
  void TearDown() override {
    ManagerTest::TearDown();
    unsetenv("SDL_VIDEODRIVER");
  }
  template <typename Pred>
  bool runUntil(Pred pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      run();
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(ManagerOnX, HeldKeyIsPressedEveryFrameAndLiftedByItsKeyUp) {
  SDL_Window* sdl = SDL_CreateWindow("keys", 0, 0, 200, 200, SDL_WINDOW_SHOWN);
  ASSERT_NE(sdl, nullptr) << SDL_GetError();
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  useKeyMap(portraitKeyMap(R"({"VirtualKeyType": 0, "ScanCode": 44, "Alias": "", "PosX": 620, "PosY": 1100})"));
  toggle();
  toggle();
  ASSERT_FALSE(manager->editing());
  const SDL_Rect all{0, 0, W, H};
  const Uint8* keys = SDL_GetKeyboardState(nullptr);

  XTestFakeMotionEvent(d, -1, 100, 100, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(runUntil([&] { return SDL_GetKeyboardFocus() == sdl; }));
  const KeyCode space = XKeysymToKeycode(d, XK_space);
  XTestFakeKeyEvent(d, space, True, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(runUntil([&] { return keys[SDL_SCANCODE_SPACE] != 0; }));
  EXPECT_EQ(rig.take(), Calls{});  // the key-down event itself presses nothing
  manager->render(all);
  EXPECT_EQ(rig.take(), (Calls{"points 5: 44@(620,1100)"}));
  EXPECT_EQ(manager->pressed().size(), 1u);
  manager->render(all);
  manager->render(all);
  EXPECT_EQ(rig.take(), Calls{});  // still the same contact
  EXPECT_EQ(manager->pressed().size(), 1u);

  XTestFakeKeyEvent(d, space, False, CurrentTime);
  XSync(d, False);
  ASSERT_TRUE(runUntil([&] { return keys[SDL_SCANCODE_SPACE] == 0; }));
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 44@(620,1100)"}));
  EXPECT_TRUE(manager->pressed().empty());
  manager->render(all);
  EXPECT_EQ(rig.take(), Calls{});

  XCloseDisplay(d);
  SDL_DestroyWindow(sdl);
}

}  // namespace

// The shipped sample map, as a user meets it: chosen from the program's
// folder, turned both ways, edited in landscape, saved into the user's folder.
TEST_F(ManagerTest, SampleMapFollowsTheViewRoundAndSavesEachLayoutsEdits) {
  const std::string shipped = test::itemDataHome() + "/KeyMaps/Demo.json";
  const std::string original = readFile(std::string(TAVRIN_SOURCE_DIR) + "/data/KeyMaps/Demo.json");
  ASSERT_TRUE(writeFile(shipped, original));
  const std::string copy = std::string(getenv("XDG_CONFIG_HOME")) + "/tavrin/KeyMaps/Demo.json";
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      std::remove(a.c_str());
      std::remove(b.c_str());
    }
  } cleanup{shipped, copy};
  chosen = shipped;
  toggle();
  toggle();  // playing with the portrait layout
  const SDL_Rect all{0, 0, H, H};
  auto frame = [&] {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    manager->render(all);
  };
  // Jump's hint (green) at portrait (620, 1150), landscape (1180, 620); Fire
  // (the left mouse button) taps portrait (620, 850), landscape (1180, 320).
  auto leftClick = [&] {
    rig.take();
    pushClick(SDL_BUTTON_LEFT, 100, 100);
    run();
    return rig.take();
  };
  const uint32_t green = 0x00FF00u;
  frame();
  EXPECT_EQ(pixel(620 + 20, 1150 + 20), green);
  EXPECT_EQ(pixel(1180 + 20, 620 + 20), 0u);
  EXPECT_EQ(leftClick(), (Calls{"points 5: 514@(620,850)", "multi 6: 514@(620,850)"}));

  // Fire held while the view turns: its finger is lifted, not left behind.
  pushMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 100, 100);
  run();
  rig.take();
  manager->rotate(1);
  EXPECT_EQ(rig.take(), (Calls{"multi 6: 514@(620,850)"}));
  pushMouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 100, 100);
  run();
  frame();
  EXPECT_EQ(pixel(1180 + 20, 620 + 20), green);
  EXPECT_EQ(pixel(620 + 20, 1150 + 20), 0u);
  EXPECT_EQ(leftClick(), (Calls{"points 5: 514@(1180,320)", "multi 6: 514@(1180,320)"}));

  // An edit in landscape: Jump dragged to (1000, 600), then back to portrait
  // before leaving editing.
  toggle();
  ASSERT_TRUE(manager->editing());
  EXPECT_EQ(chooserCalls, 1);  // the loaded map is kept, not chosen again
  pushMouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1180, 620);
  pushMouse(SDL_MOUSEMOTION, SDL_BUTTON_LMASK, 1000, 600);
  pushMouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 1000, 600);
  run();
  auto jumpItem = [&] {
    auto picture = std::dynamic_pointer_cast<KeyButton>(item(44));
    return picture ? std::pair{picture->x(), picture->y()} : std::pair{-1, -1};
  };
  manager->rotate(0);
  EXPECT_EQ(jumpItem(), (std::pair{620, 1150}));
  manager->rotate(1);
  EXPECT_EQ(jumpItem(), (std::pair{1000, 600}));  // turning back keeps the edit
  manager->rotate(0);
  toggle();
  EXPECT_FALSE(manager->editing());
  frame();
  EXPECT_EQ(pixel(620 + 20, 1150 + 20), green);

  // Saved beside the user's config, the shipped file untouched.
  EXPECT_EQ(readFile(shipped), original);
  EXPECT_EQ(notices.back(), KEY_MAP_SAVED_NOTICE + copy);
  KeyMapFile saved;
  GameKeyMap game;
  ASSERT_TRUE(saved.load(copy));
  ASSERT_TRUE(saved.readGame(game));
  auto jump = [&](int32_t w, int32_t h) {
    for (const auto& record : findLayout(game, w, h)->keys)
      if (record->code == 44) return std::pair{record->x, record->y};
    return std::pair{-1, -1};
  };
  EXPECT_EQ(jump(W, H), (std::pair{620, 1150}));
  EXPECT_EQ(jump(H, W), (std::pair{1000, 600}));
  ASSERT_EQ(game.layouts.size(), 2u);
  EXPECT_EQ(game.layouts[1].keys.size(), 9u);
}

TEST_F(ManagerTest, AViewSizeTheMapLacksStartsAnEmptyLayoutInEditingOnly) {
  useKeyMap(fixture("two_layouts.json"));
  // Playing: turned to a size the map lacks, no items and the notice, once.
  toggle();
  toggle();
  KeyMapFile before;  // as the first save wrote it
  GameKeyMap old;
  ASSERT_TRUE(before.load(*chosen));
  ASSERT_TRUE(before.readGame(old));
  ASSERT_TRUE(findLayout(old, W, H));
  ASSERT_FALSE(findLayout(old, 1000, 600));
  notices.clear();
  manager->init(renderer, 600, 1000);
  manager->rotate(1);
  EXPECT_TRUE(manager->items().empty());
  manager->rotate(1);
  EXPECT_EQ(notices, std::vector<std::string>{NO_LAYOUT_NOTICE});

  // Editing: chosen afresh, an empty layout of this size with a hint; a new
  // button says what to do, gets a key and is saved as the new layout.
  pushUser(EVT_KEYMAP_CLEAR);
  run();
  notices.clear();
  toggle();
  ASSERT_TRUE(manager->editing());
  EXPECT_TRUE(manager->items().empty());
  EXPECT_EQ(notices, std::vector<std::string>{NEW_LAYOUT_NOTICE});
  pushClick(SDL_BUTTON_LEFT, 300, 300);
  run();
  auto none = std::dynamic_pointer_cast<KeyButton>(item(KEY_CODE_NONE));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->shownText(), PRESS_A_KEY_HINT);
  EXPECT_EQ(none->labelText(), "None");
  pushKey(SDLK_j);
  run();
  EXPECT_EQ(none->shownText(), "J");
  toggle();

  KeyMapFile after;
  GameKeyMap game;
  ASSERT_TRUE(after.load(*chosen));
  ASSERT_TRUE(after.readGame(game));
  ASSERT_EQ(game.layouts.size(), old.layouts.size() + 1);
  for (size_t i = 0; i < old.layouts.size(); ++i) {
    KeyMapFile a, b;
    a.writeGame(GameKeyMap{"", {old.layouts[i]}});
    b.writeGame(GameKeyMap{"", {game.layouts[i]}});
    EXPECT_EQ(a.document(), b.document()) << "layout " << i;
  }
  const KeyMapLayout& made = game.layouts.back();
  EXPECT_EQ((std::pair{made.resolution, made.direction}), (std::pair{600, 0}));
  ASSERT_EQ(made.keys.size(), 1u);
  EXPECT_EQ((std::tuple{made.keys[0]->code, made.keys[0]->x, made.keys[0]->y}),
            (std::tuple{int32_t(SDL_SCANCODE_J), 300, 300}));
}
