// tavrin keeps its window through a pulled cable: the simulated phone's adb
// transport goes and its programs end, then it comes back, and the same
// client shows it again and drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

#include "client/view/ViewLayout.h"
#include "launcher/tests/ReconnectRig.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using test::ReconnectRig;

// The launcher gives the client's window 20 s to show; a machine too
// busy for that is no place to judge reconnection.
#define START_OR_SKIP(rig)                                                                          \
  if (!(rig).ok()) GTEST_SKIP() << (rig).skipReason();                                              \
  if (!(rig).start()) {                                                                             \
    if ((rig).windowTooSlow()) GTEST_SKIP() << "the client's window was slower than the launcher waits"; \
    FAIL() << (rig).output() << (rig).clientLog();                                                  \
  }

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return pred();
}

struct XConnection {
  explicit XConnection(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~XConnection() {
    if (display) XCloseDisplay(display);
  }
  Display* display;
};

struct Pointer {
  int x = -1, y = -1;
  bool button1 = false;
};

Pointer pointerOf(const std::string& name) {
  XConnection x(name);
  Pointer p;
  if (!x.display) return p;
  Window root, child;
  int wx, wy;
  unsigned mask = 0;
  XQueryPointer(x.display, DefaultRootWindow(x.display), &root, &child, &p.x, &p.y, &wx, &wy, &mask);
  p.button1 = (mask & Button1Mask) != 0;
  return p;
}

// Presses the left button over view point (vx, vy) of a portrait 720x1280
// view: SDL scales the logical canvas (with or without the menu bar, the
// one that fills the window) to fit, centred.
void pressAt(ReconnectRig& rig, int vx, int vy) {
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(rig.clientGeometry(x, y, w, h));
  double bestError = 1e9, scale = 0, offsetX = 0, offsetY = 0;
  for (bool menu : {false, true}) {
    Size logical = orientLayout(canvasLayout(720, 1280, menu), true).logical;
    double s = std::min(double(w) / logical.w, double(h) / logical.h);
    double error = std::abs(w - logical.w * s) + std::abs(h - logical.h * s);
    if (error < bestError) {
      bestError = error;
      scale = s, offsetX = (w - logical.w * s) / 2, offsetY = (h - logical.h * s) / 2;
    }
  }
  XConnection desk(rig.desktopDisplay());
  ASSERT_TRUE(desk.display);
  XTestFakeMotionEvent(desk.display, -1, x + int(std::lround(offsetX + (vx + 0.5) * scale)),
                       y + int(std::lround(offsetY + (vy + 0.5) * scale)), CurrentTime);
  XTestFakeButtonEvent(desk.display, 1, True, CurrentTime);
  XSync(desk.display, False);
  std::this_thread::sleep_for(100ms);
  XTestFakeButtonEvent(desk.display, 1, False, CurrentTime);
  XSync(desk.display, False);
}

// A click at view (200, 900) moves the phone's pointer to phone (300, 1350).
bool clickReachesThePhone(ReconnectRig& rig) {
  pressAt(rig, 200, 900);
  return waitUntil([&] {
    Pointer p = pointerOf(rig.phoneDisplay());
    return std::abs(p.x - 300) <= 4 && std::abs(p.y - 1350) <= 4;
  }, 10s);
}

bool landscapeWindow(ReconnectRig& rig) {
  int x, y, w = 0, h = 0;
  return rig.clientGeometry(x, y, w, h) && w > h;
}

TEST(Reconnect, PulledCableComesBackInTheSameWindowAndDrivesThePhone) {
  ReconnectRig rig;
  START_OR_SKIP(rig);
  unsigned long window = rig.clientWindow();
  ASSERT_NE(window, 0u);

  ASSERT_TRUE(rig.unplug());
  ASSERT_TRUE(rig.waitOutput("the phone went away", 20s)) << rig.output() << rig.clientLog();
  // The window stays while tavrin waits.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(rig.clientWindow(), window);
  EXPECT_FALSE(rig.clientGone());

  auto back = rig.plug();
  auto fresh = rig.waitFreshPicture(back, 20s);
  ASSERT_TRUE(fresh) << rig.output() << rig.clientLog();
  EXPECT_EQ(rig.clientWindow(), window);
  EXPECT_TRUE(rig.waitOutput("reconnecting the window", 1s)) << rig.output();

  // The input daemon came back too: view (200, 900) is phone (300, 1350).
  EXPECT_TRUE(clickReachesThePhone(rig)) << pointerOf(rig.phoneDisplay()).x << "," << pointerOf(rig.phoneDisplay()).y
                                         << "\n" << rig.clientLog();

  rig.closeClientWindow();
  auto status = rig.waitTavrin(30s);
  ASSERT_TRUE(status) << rig.output() << rig.clientLog();
  EXPECT_EQ(*status, 0) << rig.output() << rig.clientLog();
  EXPECT_NE(rig.output().find("tavrin: mirroring ended"), std::string::npos) << rig.output();
  EXPECT_TRUE(rig.clientGone());
}

// The phone's input daemon alone ends while the picture goes on: clicks
// would go nowhere, so the window waits as for a pulled cable, tavrin
// prepares the phone again, and a click taps the phone again.
TEST(Reconnect, AnInputDaemonThatEndsAloneIsALostPhoneToo) {
  ReconnectRig rig;
  START_OR_SKIP(rig);
  unsigned long window = rig.clientWindow();
  ASSERT_NE(window, 0u);

  ASSERT_EQ(rig.endPhoneProgram("tavrininput"), 1);
  ASSERT_TRUE(rig.waitOutput("the phone went away", 20s)) << rig.output() << rig.clientLog();
  auto told = ReconnectRig::Clock::now();
  ASSERT_TRUE(rig.waitOutput("reconnecting the window", 20s)) << rig.output() << rig.clientLog();
  ASSERT_TRUE(rig.waitFreshPicture(told, 20s)) << rig.output() << rig.clientLog();
  EXPECT_EQ(rig.clientWindow(), window);

  EXPECT_TRUE(clickReachesThePhone(rig)) << pointerOf(rig.phoneDisplay()).x << "," << pointerOf(rig.phoneDisplay()).y
                                         << "\n" << rig.clientLog();

  rig.closeClientWindow();
  auto status = rig.waitTavrin(30s);
  ASSERT_TRUE(status) << rig.output() << rig.clientLog();
  EXPECT_EQ(*status, 0) << rig.output() << rig.clientLog();
  EXPECT_TRUE(rig.clientGone());
}

// Holds a key on the desktop for a moment; the pointer's window has the focus.
void holdKey(ReconnectRig& rig, KeySym sym, std::chrono::milliseconds held, const std::function<void()>& meanwhile) {
  XConnection desk(rig.desktopDisplay());
  ASSERT_TRUE(desk.display);
  const KeyCode code = XKeysymToKeycode(desk.display, sym);
  XTestFakeKeyEvent(desk.display, code, True, CurrentTime);
  XSync(desk.display, False);
  meanwhile();
  std::this_thread::sleep_for(held);
  XTestFakeKeyEvent(desk.display, code, False, CurrentTime);
  XSync(desk.display, False);
}

// Game mode across a pulled cable: the sample map chosen through the side
// bar's set-keys button and played; its Space ("Jump", view (620, 1150))
// taps phone (930, 1725) before the drop and again after the return,
// without choosing the map anew.
TEST(Reconnect, APlayingKeyMapTapsTheSamePlaceAfterTheCableComesBack) {
  ReconnectRig rig;
  START_OR_SKIP(rig);
  auto jumpTaps = [&] {
    bool tapped = false;
    holdKey(rig, XK_space, 300ms, [&] {
      tapped = waitUntil([&] {
        Pointer p = pointerOf(rig.phoneDisplay());
        return p.button1 && std::abs(p.x - 930) <= 4 && std::abs(p.y - 1725) <= 4;
      }, 10s);
    });
    return tapped;
  };
  // Set-keys (the sixth side-bar button, at canvas (753, 772)) opens the
  // chooser, Return takes its first map, set-keys again plays it.
  pressAt(rig, 753, 772);
  std::this_thread::sleep_for(1s);
  holdKey(rig, XK_Return, 50ms, [] {});
  std::this_thread::sleep_for(1s);
  pressAt(rig, 753, 772);
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(jumpTaps()) << pointerOf(rig.phoneDisplay()).x << "," << pointerOf(rig.phoneDisplay()).y << "\n"
                          << rig.clientLog();

  ASSERT_TRUE(rig.unplug());
  auto back = rig.plug();
  ASSERT_TRUE(rig.waitFreshPicture(back, 20s)) << rig.output() << rig.clientLog();
  EXPECT_TRUE(jumpTaps()) << pointerOf(rig.phoneDisplay()).x << "," << pointerOf(rig.phoneDisplay()).y << "\n"
                          << rig.clientLog();

  rig.closeClientWindow();
  auto status = rig.waitTavrin(30s);
  ASSERT_TRUE(status) << rig.output() << rig.clientLog();
  EXPECT_EQ(*status, 0) << rig.output() << rig.clientLog();
}

TEST(Reconnect, EveryDropReconnectsAndATurnedPhoneIsShownTurned) {
  ReconnectRig rig;
  START_OR_SKIP(rig);
  EXPECT_FALSE(landscapeWindow(rig));
  for (int drop = 1; drop <= 3; ++drop) {
    SCOPED_TRACE(drop);
    ASSERT_TRUE(rig.unplug());
    // The last time the phone comes back in landscape.
    if (drop == 3) rig.turn(1);
    auto back = rig.plug();
    ASSERT_TRUE(rig.waitFreshPicture(back, 20s)) << rig.output() << rig.clientLog();
  }
  EXPECT_TRUE(waitUntil([&] { return landscapeWindow(rig); }, 10s)) << rig.clientLog();
  rig.closeClientWindow();
  auto status = rig.waitTavrin(30s);
  ASSERT_TRUE(status) << rig.output() << rig.clientLog();
  EXPECT_EQ(*status, 0) << rig.output() << rig.clientLog();
}

// Closing the window while the phone is away ends the session as a lost
// video does, also when only its input daemon went (the picture had not
// stopped by itself); with --no-reconnect a lost phone ends the mirroring
// at once.
TEST(Reconnect, ClosingDuringTheWaitOrNoReconnectEndsAsALostVideo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool waits;
    bool inputOnly;
  };
  for (const Case& c : {Case{"reconnecting", {}, true, false}, Case{"input daemon ended", {}, true, true},
                        Case{"--no-reconnect", {"--no-reconnect"}, false, false}}) {
    SCOPED_TRACE(c.name);
    ReconnectRig rig(c.args);
    START_OR_SKIP(rig);
    // tavrin judges a failed session by the phone it then finds: the cable
    // also goes once the window waits for the input daemon, so tavrin
    // reports what the client says.
    if (c.inputOnly) {
      ASSERT_EQ(rig.endPhoneProgram("tavrininput"), 1);
      ASSERT_TRUE(rig.waitOutput("the phone went away", 20s)) << rig.output() << rig.clientLog();
    }
    ASSERT_TRUE(rig.unplug());
    EXPECT_EQ(rig.waitOutput("the phone went away", 10s), c.waits) << rig.output();
    rig.closeClientWindow();
    auto status = rig.waitTavrin(30s);
    ASSERT_TRUE(status) << rig.output() << rig.clientLog();
    EXPECT_EQ(*status, 1) << rig.output() << rig.clientLog();
    EXPECT_NE(rig.output().find("the mirroring session ended with an error"), std::string::npos) << rig.output();
    EXPECT_TRUE(rig.clientGone());
  }
}

}  // namespace
}  // namespace tavrin
