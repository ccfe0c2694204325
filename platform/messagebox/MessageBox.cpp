#include "platform/messagebox/MessageBox.h"

#include <SDL.h>

#include <cstdio>

namespace tavrin {

void showMessageBox(const std::string& caption, const std::string& text) {
  // SDL needs no initialisation for this; it fails when there is no display.
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption.c_str(), text.c_str(), nullptr) != 0) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
  }
}

}  // namespace tavrin
