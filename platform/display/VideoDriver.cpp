/*
 * Chooses which SDL video drivers to try from the process environment, and starts SDL video on the
 * first one that opens, collecting each failure into SDL's error text.
 */
#include "platform/display/VideoDriver.h"

#include <SDL.h>

#include <cstdlib>

namespace tavrin {

namespace {
std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

DisplayEnvironment DisplayEnvironment::fromProcess() {
  return {envText("SDL_VIDEODRIVER"), envText("WAYLAND_DISPLAY"), envText("DISPLAY"), envText("XDG_SESSION_TYPE")};
}

std::vector<std::string> videoDriverCandidates(const DisplayEnvironment& env) {
  // An explicit SDL_VIDEODRIVER is the whole list, even with a display set: ("dummy", DISPLAY=:0)
  // gives just "dummy".
  if (!env.sdlVideoDriver.empty()) return {env.sdlVideoDriver};
  std::vector<std::string> drivers;
  if (!env.waylandDisplay.empty() || env.sessionType == "wayland") drivers.push_back("wayland");
  if (!env.x11Display.empty()) drivers.push_back("x11");
  return drivers;
}

bool startVideoOnRealDisplay(uint32_t otherSubsystems) {
  // When video already runs, only the extra subsystems are started; with none asked for, this is
  // true at once.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return otherSubsystems == 0 || SDL_InitSubSystem(otherSubsystems) == 0;
  DisplayEnvironment env = DisplayEnvironment::fromProcess();
  std::vector<std::string> drivers = videoDriverCandidates(env);
  if (drivers.empty()) {
    SDL_SetError("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  std::string errors;
  for (const std::string& driver : drivers) {
    // SDL_VIDEODRIVER itself already outranks a hint.
    if (env.sdlVideoDriver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | otherSubsystems) == 0) return true;
    // Failures pile up as "wayland: <error>; x11: <error>", so the final error names every driver
    // tried.
    errors += (errors.empty() ? "" : "; ") + driver + ": " + SDL_GetError();
  }
  SDL_SetError("%s", errors.c_str());
  return false;
}

}  // namespace tavrin
