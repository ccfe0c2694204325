/*
 * Asks windows titled with the product name on the X display to close: first one found with an
 * empty class, then one of the UI host class. Each close request is followed by a search every 20
 * ms until that window id is gone or its wait runs out.
 */
#include "updater/app/ProductWindows.h"

#include <algorithm>
#include <string>
#include <thread>

#include "platform/x11/X11Window.h"

namespace tavrin {

namespace {

constexpr char PRODUCT_TITLE[] = "Tavrin";
constexpr char UI_HOST_CLASS[] = "Chrome_WidgetWin_1";

void closeFirst(X11Display& display, const std::string& windowClass, std::chrono::milliseconds wait) {
  auto windows = display.findWindows(PRODUCT_TITLE, windowClass);
  if (windows.empty()) return;
  unsigned long window = windows.front();
  // A refused close request skips the wait for that window.
  if (!display.closeWindow(window)) return;
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < deadline) {
    auto now = display.findWindows(PRODUCT_TITLE, windowClass);
    // Done once the window's id no longer appears in a fresh search; running out of time just
    // returns.
    if (std::find(now.begin(), now.end(), window) == now.end()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

void closeProductWindows(std::chrono::milliseconds perWindow) {
  X11Display display;
  if (!display.ok()) return;
  closeFirst(display, "", perWindow);
  closeFirst(display, UI_HOST_CLASS, perWindow);
}

}  // namespace tavrin
