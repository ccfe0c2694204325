// The client driving a simulated phone: the capture server and the input
// daemon (X11 backend) on one private Xvfb display, the client on another.
// A click in the client's window must press the phone display's pointer at
// the phone position of the clicked view point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "client/view/ViewLayout.h"
#include "platform/x11/X11Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const std::string BIN = TAVRIN_BIN_DIR;

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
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

Pointer pointerOf(Display* d) {
  Window root, child;
  int wx, wy;
  unsigned mask = 0;
  Pointer p;
  XQueryPointer(d, DefaultRootWindow(d), &root, &child, &p.x, &p.y, &wx, &wy, &mask);
  p.button1 = (mask & Button1Mask) != 0;
  return p;
}

// Where SDL draws the logical canvas inside a window of the given size: the
// canvas scaled to fit, centred. Which canvas (with or without the menu bar)
// is the one that fills the window.
struct Canvas {
  double scale = 0, offsetX = 0, offsetY = 0;
};

Canvas fitCanvas(int videoWidth, int videoHeight, bool landscape, int windowW, int windowH) {
  Canvas best;
  double bestError = 1e9;
  for (bool menu : {false, true}) {
    Size logical = orientLayout(canvasLayout(videoWidth, videoHeight, menu), !landscape).logical;
    double scale = std::min(double(windowW) / logical.w, double(windowH) / logical.h);
    double error = std::abs(windowW - logical.w * scale) + std::abs(windowH - logical.h * scale);
    if (error < bestError) {
      bestError = error;
      best = {scale, (windowW - logical.w * scale) / 2, (windowH - logical.h * scale) / 2};
    }
  }
  return best;
}

struct ControlSession : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(phoneScreen.ok());
    ASSERT_TRUE(desktop.ok());
  }

  std::map<std::string, std::string> phoneEnv(const char* capture) const {
    return {{"DISPLAY", phoneScreen.display()},
            {"TAVRIN_CAPTURE", capture},
            {"TAVRIN_INPUT_BACKEND", "x11"},
            {"TAVRIN_PHONE_DIR", phoneDir.path()}};
  }
  // Capture server and input daemon for the phone display.
  void startPhone(const char* capture) {
    ASSERT_TRUE(mirror.start({BIN + "/tavrinmirror", "--size", "720x1280"}, phoneEnv(capture)));
    ASSERT_EQ(mirror.readLine(10s), "TOKEN-SUCCESS");
    ASSERT_TRUE(input.start({BIN + "/tavrininput", "12347"}, phoneEnv(capture)));
    ASSERT_EQ(input.readLine(10s), "TOKEN-SUCCESS");
    ASSERT_TRUE(waitListening(2539, 10s));
    ASSERT_TRUE(waitListening(12347, 10s));
  }
  void startClient(int rotation, const std::string& home = BIN) {
    ASSERT_TRUE(client.start({home + "/TavrinMirrorClient", "127.0.0.1", "2539", "12347", "0", "1080", "1920",
                              std::to_string(rotation), "720", "1280"},
                             {{"DISPLAY", desktop.display()},
                              {"XDG_RUNTIME_DIR", runtime.path()},
                              {"TAVRIN_LOG_DIR", logs.path()},
                              {"TAVRIN_HOME", home}}));
  }
  unsigned long clientWindow() {
    unsigned long found = 0;
    waitUntil([&] {
      auto all = windows.findWindows("Tavrin", "SDL_app");
      if (!all.empty()) found = all.front();
      return found != 0;
    }, 15s);
    return found;
  }
  // The client's window once it has taken the shape of its view (the first
  // window has the video's 540:960 shape, the view adds the bars).
  X11Display::Geometry viewGeometry(bool landscape) {
    X11Display::Geometry g;
    bool shaped = waitUntil([&] {
      unsigned long w = clientWindow();
      if (!w || !windows.geometry(w, g) || (g.width > g.height) != landscape) return false;
      double shortSide = std::min(g.width, g.height), longSide = std::max(g.width, g.height);
      return std::abs(shortSide / longSide - 540.0 / 960.0) > 0.01;
    }, 15s);
    if (!shaped) return {};
    // Let the size settle before reading it once more.
    std::this_thread::sleep_for(200ms);
    if (unsigned long w = clientWindow()) windows.geometry(w, g);
    return g;
  }
  // Presses the left button over view point (vx, vy) of the client window.
  void pressAt(const X11Display::Geometry& g, bool landscape, int vx, int vy) {
    Canvas c = fitCanvas(720, 1280, landscape, g.width, g.height);
    int x = g.x + int(std::lround(c.offsetX + (vx + 0.5) * c.scale));
    int y = g.y + int(std::lround(c.offsetY + (vy + 0.5) * c.scale));
    XTestFakeMotionEvent(desk.display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(desk.display, 1, True, CurrentTime);
    XSync(desk.display, False);
  }
  void release() {
    XTestFakeButtonEvent(desk.display, 1, False, CurrentTime);
    XSync(desk.display, False);
  }
  void closeClient() {
    if (unsigned long w = clientWindow()) windows.closeWindow(w);
  }

  Xvfb phoneScreen{1080, 1920};
  Xvfb desktop{1280, 1024};
  TempDir phoneDir, logs, runtime;
  ChildProcess mirror, input, client;
  X11Display windows{desktop.display()};
  XConnection desk{desktop.display()};
  XConnection phone{phoneScreen.display()};
};

}  // namespace

TEST_F(ControlSession, ClickLandsAtTheMappedPhonePoint) {
  startPhone("x11");
  startClient(0);
  auto g = viewGeometry(false);
  ASSERT_GT(g.width, 0) << readFile(logs.file("TavrinMirrorClient.log"));
  // The warm-up tap went to view point (100, 5): phone (150, 7).
  ASSERT_TRUE(waitUntil([&] { Pointer p = pointerOf(phone.display); return p.x == 150 && p.y == 7 && !p.button1; }))
      << pointerOf(phone.display).x << "," << pointerOf(phone.display).y;

  // View (200, 900) is phone (300, 1350); a pixel of the scaled window is
  // about 1.5 view units, 2.3 phone units.
  pressAt(g, false, 200, 900);
  ASSERT_TRUE(waitUntil([&] { return pointerOf(phone.display).button1; }));
  Pointer p = pointerOf(phone.display);
  EXPECT_NEAR(p.x, 300, 4);
  EXPECT_NEAR(p.y, 1350, 4);
  // Dragging moves the finger along.
  Canvas c = fitCanvas(720, 1280, false, g.width, g.height);
  XTestFakeMotionEvent(desk.display, -1, g.x + int(c.offsetX + 500.5 * c.scale), g.y + int(c.offsetY + 300.5 * c.scale),
                       CurrentTime);
  XSync(desk.display, False);
  EXPECT_TRUE(waitUntil([&] { Pointer q = pointerOf(phone.display); return std::abs(q.x - 750) <= 4 && std::abs(q.y - 450) <= 4; }))
      << pointerOf(phone.display).x << "," << pointerOf(phone.display).y;
  release();
  EXPECT_TRUE(waitUntil([&] { return !pointerOf(phone.display).button1; }));

  closeClient();
  EXPECT_EQ(client.wait(10s), 0) << readFile(logs.file("TavrinMirrorClient.log"));
}

TEST_F(ControlSession, LandscapeClickLandsAtTheTurnedPhonePoint) {
  // Xvfb cannot turn: the synthetic display does, and the daemon still
  // presses on the phone display.
  ASSERT_TRUE(writeFile(phoneDir.file("test-rotation"), "1"));
  startPhone("test");
  startClient(1);
  auto g = viewGeometry(true);
  ASSERT_GT(g.width, 0) << readFile(logs.file("TavrinMirrorClient.log"));
  // Warm-up tap: view (100, 5) is phone (1080 - 7.5, 150).
  ASSERT_TRUE(waitUntil([&] { Pointer p = pointerOf(phone.display); return p.x == 1072 && p.y == 150 && !p.button1; }))
      << pointerOf(phone.display).x << "," << pointerOf(phone.display).y;

  // View (1000, 200) in landscape: phone (1080 - 1.5 * 200, 1.5 * 1000) = (780, 1500).
  pressAt(g, true, 1000, 200);
  ASSERT_TRUE(waitUntil([&] { return pointerOf(phone.display).button1; }));
  Pointer p = pointerOf(phone.display);
  EXPECT_NEAR(p.x, 780, 4);
  EXPECT_NEAR(p.y, 1500, 4);
  release();
  EXPECT_TRUE(waitUntil([&] { return !pointerOf(phone.display).button1; }));
  closeClient();
  EXPECT_EQ(client.wait(10s), 0);
}

TEST_F(ControlSession, WithoutTheInputHelperItMirrorsAndClicksDoNothing) {
  // A program directory with the client and its data but no helper library.
  TempDir home;
  std::filesystem::copy_file(BIN + "/TavrinMirrorClient", home.file("TavrinMirrorClient"));
  std::filesystem::permissions(home.file("TavrinMirrorClient"), std::filesystem::perms::owner_all);
  std::filesystem::create_directory_symlink(BIN + "/Data", home.file("Data"));
  startPhone("x11");
  startClient(0, home.path());
  auto g = viewGeometry(false);
  // No menu bar: 824 high on a 1024-high desktop, 506 wide.
  ASSERT_GT(g.width, 0) << readFile(logs.file("TavrinMirrorClient.log"));
  EXPECT_EQ(g.width, 506) << readFile(logs.file("TavrinMirrorClient.log"));
  EXPECT_EQ(g.height, 824);
  // It mirrors: a white square on the phone at (300..700, 300..700) shows at
  // view (200..466, 200..466).
  Window square = XCreateSimpleWindow(phone.display, DefaultRootWindow(phone.display), 300, 300, 400, 400, 0, 0,
                                      WhitePixel(phone.display, DefaultScreen(phone.display)));
  XMapWindow(phone.display, square);
  XSync(phone.display, False);
  Canvas c = fitCanvas(720, 1280, false, g.width, g.height);
  EXPECT_TRUE(waitUntil([&] {
    int w = 0, h = 0;
    auto px = windows.capture(clientWindow(), w, h);
    int x = int(c.offsetX + 330 * c.scale), y = int(c.offsetY + 330 * c.scale);
    return !px.empty() && x < w && y < h && (px[size_t(y) * w + x] & 0xF0F0F0) == 0xF0F0F0;
  }));

  pressAt(g, false, 200, 900);
  std::this_thread::sleep_for(700ms);
  Pointer p = pointerOf(phone.display);
  EXPECT_FALSE(p.button1);
  EXPECT_NE(p.x, 300);
  release();
  closeClient();
  EXPECT_EQ(client.wait(10s), 0);
  EXPECT_NE(readFile(logs.file("TavrinMirrorClient.log")).find("input helper not bound"), std::string::npos);
}
