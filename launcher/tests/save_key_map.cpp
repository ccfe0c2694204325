// Saves a key map through the client's window on $DISPLAY as a person does:
// the side bar's set-keys button, Return in the chooser that opens over the
// window (the first key map listed), and set-keys again, which saves it.
// For tests that are not C++; the window must show a portrait phone.
//
//   save_key_map
//
// Exit 0 once the chooser came and went and set-keys was pressed again; 1
// with a line on standard error naming the step that was not seen.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>

#include "platform/x11/X11Window.h"

using namespace std::chrono_literals;

namespace {

// The canvas: a 720-wide portrait picture with the 66-wide side bar, and
// under it the 65-high menu bar when the phone's input daemon answered.
constexpr int CANVAS_WIDTH = 786;
constexpr int PICTURE_HEIGHT = 1280;
constexpr int MENU_BAR_HEIGHT = 65;
// The sixth side-bar button (set keys): 66 x 66 buttons from y 409.
constexpr int SET_KEYS_X = 720 + 33;
constexpr int SET_KEYS_Y = 409 + 66 * 5 + 33;

bool waitFor(const std::function<bool()>& seen, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (seen()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

}  // namespace

int main() {
  tavrin::X11Display x;
  Display* d = XOpenDisplay(nullptr);
  if (!x.ok() || !d) {
    std::fprintf(stderr, "save_key_map: no display\n");
    return 1;
  }
  auto window = [&] {
    auto found = x.findWindows("Tavrin", "SDL_app");
    return found.empty() ? 0ul : found.front();
  };
  // The share of the window in the chooser's title-bar blue (40, 96, 190):
  // a few hundredths while the chooser shows, none otherwise.
  auto chooserShare = [&] {
    int w = 0, h = 0;
    auto px = x.capture(window(), w, h);
    if (px.empty()) return 0.0;
    size_t blue = 0;
    for (uint32_t p : px)
      if (p == 0x2860BE) ++blue;
    return double(blue) / double(px.size());
  };
  auto press = [&] {
    tavrin::X11Display::Geometry g;
    if (!x.geometry(window(), g) || g.width <= 0) return false;
    // The canvas's height from the window's shape: with or without the menu bar.
    const double logicalHeight = double(g.height) * CANVAS_WIDTH / g.width;
    const int canvasHeight = std::abs(logicalHeight - PICTURE_HEIGHT) < std::abs(logicalHeight - (PICTURE_HEIGHT + MENU_BAR_HEIGHT))
                                 ? PICTURE_HEIGHT
                                 : PICTURE_HEIGHT + MENU_BAR_HEIGHT;
    XTestFakeMotionEvent(d, -1, g.x + SET_KEYS_X * g.width / CANVAS_WIDTH, g.y + SET_KEYS_Y * g.height / canvasHeight,
                         CurrentTime);
    XSync(d, False);
    // SDL drops a click that comes within a few milliseconds of the focus
    // the pointer brings.
    std::this_thread::sleep_for(150ms);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return true;
  };

  // The view is up once the window has a portrait canvas's shape.
  if (!waitFor([&] {
        tavrin::X11Display::Geometry g;
        return window() && x.geometry(window(), g) && g.height > g.width && g.width > 0;
      }, 60s)) {
    std::fprintf(stderr, "save_key_map: no portrait Tavrin window\n");
    return 1;
  }
  // A click lost to the window's first focus is tried again.
  bool chooser = false;
  for (int attempt = 0; attempt < 5 && !chooser; ++attempt) {
    if (!press()) break;
    chooser = waitFor([&] { return chooserShare() > 0.01; }, 10s);
  }
  if (!chooser) {
    std::fprintf(stderr, "save_key_map: the key-map chooser did not open\n");
    return 1;
  }
  KeyCode ret = XKeysymToKeycode(d, XK_Return);
  XTestFakeKeyEvent(d, ret, True, CurrentTime);
  XTestFakeKeyEvent(d, ret, False, CurrentTime);
  XSync(d, False);
  if (!waitFor([&] { return chooserShare() < 0.001; }, 30s)) {
    std::fprintf(stderr, "save_key_map: the chooser stayed after Return\n");
    return 1;
  }
  // Editing now: set-keys again saves the key map and plays.
  if (!press()) {
    std::fprintf(stderr, "save_key_map: the window went away\n");
    return 1;
  }
  XCloseDisplay(d);
  return 0;
}
