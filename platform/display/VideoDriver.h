#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// SDL video drivers to try, in order, for a program that shows windows on
// the user's display. SDL_VIDEODRIVER, when set, is taken as it stands (tests
// ask for "offscreen" or "dummy" this way). Otherwise only real displays:
// Wayland in a Wayland session (then X11 through XWayland when DISPLAY is
// set too), else X11 when DISPLAY is set, else nothing. SDL's own order
// would try Wayland on an X11 desktop, which prints to standard error, and
// fall back to its off-screen driver, where a window is shown to nobody.
struct DisplayEnvironment {
  std::string sdlVideoDriver;  // SDL_VIDEODRIVER
  std::string waylandDisplay;  // WAYLAND_DISPLAY
  std::string x11Display;      // DISPLAY
  std::string sessionType;     // XDG_SESSION_TYPE
  static DisplayEnvironment fromProcess();
};
std::vector<std::string> videoDriverCandidates(const DisplayEnvironment& env);

// Starts SDL's video subsystem (plus `otherSubsystems`, SDL_INIT_* flags) on
// the first candidate that opens. True at once when video already runs.
// False when none opened; SDL_GetError() then says why ("no display" when
// there was nothing to try).
bool startVideoOnRealDisplay(uint32_t otherSubsystems = 0);

}  // namespace tavrin
