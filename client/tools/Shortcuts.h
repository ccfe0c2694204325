#pragma once

// The window's own key combinations: a modifier (left Super unless the
// launcher chose another) with a letter. The modifier and every key pressed
// with it stay in the window: they are never forwarded to the phone nor seen
// by a key map.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

struct ShortcutModifier {
  int32_t key;    // SDL key code of the modifier key
  uint16_t mask;  // its SDL KMOD_ bit
};

enum class ShortcutAction { None, Screenshot, Record, Fullscreen };

// "lsuper" (also for null or empty), "rsuper", "lalt", "ralt", "lctrl",
// "rctrl"; nothing for another name.
std::optional<ShortcutModifier> shortcutModifier(const char* name);

// What MOD with `key` (an SDL key code) does.
ShortcutAction shortcutAction(int32_t key);

}  // namespace tavrin
