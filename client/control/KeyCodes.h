#pragma once

#include <cstdint>

namespace tavrin {

// One code space for everything that can hold a touch contact: 0..511 are SDL
// scancodes, then the mouse buttons, the wheel and the game controller's
// buttons. A code is also the id of the contact it holds on the phone.
constexpr int32_t KEY_CODE_NONE = 513;
constexpr int32_t KEY_CODE_LMOUSE = 514;
constexpr int32_t KEY_CODE_RMOUSE = 515;
constexpr int32_t CONTACT_ID_WHEEL = 516;
constexpr int32_t KEY_CODE_JOY_BASE = 1024;  // + the controller's button number

}  // namespace tavrin
