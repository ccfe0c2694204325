/*
 * Maps a launcher-given modifier name and a letter key to SDL key codes and to the window's
 * actions.
 */
#include "client/tools/Shortcuts.h"

#include <SDL_keycode.h>

#include <cstring>

namespace tavrin {

std::optional<ShortcutModifier> shortcutModifier(const char* name) {
  static const struct {
    const char* name;
    ShortcutModifier modifier;
  } modifiers[] = {
      {"lsuper", {SDLK_LGUI, KMOD_LGUI}}, {"rsuper", {SDLK_RGUI, KMOD_RGUI}}, {"lalt", {SDLK_LALT, KMOD_LALT}},
      {"ralt", {SDLK_RALT, KMOD_RALT}},   {"lctrl", {SDLK_LCTRL, KMOD_LCTRL}}, {"rctrl", {SDLK_RCTRL, KMOD_RCTRL}},
  };
  // Null or empty selects left Super; any name outside the table gives nullopt, with no partial or
  // case-insensitive match.
  if (!name || !*name) name = "lsuper";
  for (const auto& m : modifiers)
    if (std::strcmp(m.name, name) == 0) return m.modifier;
  return std::nullopt;
}

// Only S, R and F do anything; any other key gives None, which ShortcutHandler still consumes.
ShortcutAction shortcutAction(int32_t key) {
  switch (key) {
    case SDLK_s: return ShortcutAction::Screenshot;
    case SDLK_r: return ShortcutAction::Record;
    case SDLK_f: return ShortcutAction::Fullscreen;
    default: return ShortcutAction::None;
  }
}

}  // namespace tavrin
