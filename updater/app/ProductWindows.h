#pragma once

#include <chrono>

namespace tavrin {

// Asks the running client (the window titled "Tavrin") and then the desktop
// UI host (titled "Tavrin", class "Chrome_WidgetWin_1") to close, as their
// close buttons would, and waits until each window is gone, at most
// `perWindow` each. A window not found is skipped; without a display there
// is nothing to close.
void closeProductWindows(std::chrono::milliseconds perWindow = std::chrono::seconds(5));

}  // namespace tavrin
