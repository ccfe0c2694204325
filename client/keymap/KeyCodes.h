#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "client/control/KeyCodes.h"

namespace tavrin {

// Codes below this are SDL scancodes.
constexpr int32_t KEY_CODE_SCANCODE_COUNT = 512;

// The name shown on an item: SDL's scancode name, "None", "LMouse",
// "Joy<code>", or empty for codes that name no input.
std::string keyName(int32_t code);

// The pressed flag of every SDL scancode, as SDL_GetKeyboardState gives it.
using KeyboardState = std::span<const uint8_t>;

// Codes come from files; one outside the array is never held.
inline bool isHeld(KeyboardState state, int32_t code) {
  return code >= 0 && size_t(code) < state.size() && state[size_t(code)] != 0;
}

}  // namespace tavrin
