#include "crashreporter/CrashMessage.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

namespace tavrin {

void showCrashMessage() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  bool display = (x11 && *x11) || (wayland && *wayland);
  if (display &&
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, CRASH_TITLE, CRASH_TEXT, nullptr) == 0)
    return;
  std::fprintf(stderr, "%s: %s\n", CRASH_TITLE, CRASH_TEXT);
}

}  // namespace tavrin
