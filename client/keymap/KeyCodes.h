#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tavrin {

// One integer names every input that can drive a key-map item; it is also
// the touch contact identifier of the item it drives.
//   0..511       SDL scancodes
//   513          no key assigned yet
//   514, 515     left and right mouse button
//   1024 + n     button n of the game controller
constexpr int32_t KEY_CODE_SCANCODE_COUNT = 512;
constexpr int32_t KEY_CODE_NONE = 513;
constexpr int32_t KEY_CODE_LMOUSE = 514;
constexpr int32_t KEY_CODE_RMOUSE = 515;
constexpr int32_t KEY_CODE_JOY_BASE = 1024;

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
