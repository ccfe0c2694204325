/*
 * Turns a key-map code into its item label: scancodes through SDL, two named special codes, and
 * controller codes as "Joy" followed by the whole code.
 */
#include "client/keymap/KeyCodes.h"

#include <SDL.h>

namespace tavrin {

std::string keyName(int32_t code) {
  if (code <= KEY_CODE_SCANCODE_COUNT) {
    if (code < 0 || code >= SDL_NUM_SCANCODES) return {};
    return SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  }
  if (code < KEY_CODE_JOY_BASE) {
    if (code == KEY_CODE_NONE) return "None";
    if (code == KEY_CODE_LMOUSE) return "LMouse";
    return {};
  }
  return "Joy" + std::to_string(code);
}

}  // namespace tavrin
