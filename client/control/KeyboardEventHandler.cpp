/*
 * Turns SDL keyboard and window events into phone input and window changes. Text input and a small
 * set of keys go to the controller's device, but only while forwarding is on. EVT_KEYBOARD_FORWARD
 * switches forwarding. Maximising becomes full-desktop, and Escape leaves it regardless of
 * forwarding.
 */
#include "client/control/KeyboardEventHandler.h"

#include <SDL.h>

#include "client/events/UserEvents.h"
#include "client/view/ViewLayout.h"

namespace tavrin {

// The modifier check comes before the switch, so Ctrl with left Alt and any key, even an unmapped
// one like A, gives 8. A null keyState skips the check and only the symbol decides.
int32_t specialKeyFor(int32_t keySymbol, const uint8_t* keyState) {
  if (keyState && (keyState[SDL_SCANCODE_LCTRL] || keyState[SDL_SCANCODE_RCTRL]) && keyState[SDL_SCANCODE_LALT])
    return SPECIAL_KEY_SHIFT_LEFT;
  switch (keySymbol) {
    case SDLK_UP: return SPECIAL_KEY_UP;
    case SDLK_RIGHT: return SPECIAL_KEY_RIGHT;
    case SDLK_DOWN: return SPECIAL_KEY_DOWN;
    case SDLK_LEFT: return SPECIAL_KEY_LEFT;
    case SDLK_BACKSPACE: return SPECIAL_KEY_DELETE;
    case SDLK_RETURN: return SPECIAL_KEY_ENTER;
    case SDLK_TAB: return SPECIAL_KEY_TAB;
    default: return 0;
  }
}

KeyboardEventHandler::KeyboardEventHandler(PhoneController& controller, SDL_Window* window)
    : window_(window), controller_(controller) {
  SDL_StartTextInput();
}

KeyboardEventHandler::~KeyboardEventHandler() { SDL_StopTextInput(); }

bool KeyboardEventHandler::onKey(uint32_t type, int32_t keySymbol) {
  // Only key-down events act, and the live SDL state is passed; key-ups are ignored.
  if (type == SDL_KEYDOWN) onKeyDown(keySymbol, SDL_GetKeyboardState(nullptr));
  return false;
}

void KeyboardEventHandler::onKeyDown(int32_t keySymbol, const uint8_t* keyState) {
  // Only the full-desktop bits change; SDL keeps the window's other flags.
  if (keySymbol == SDLK_ESCAPE && window_) SDL_SetWindowFullscreen(window_, 0);
  if (!forwardEnabled_) return;
  const int32_t special = specialKeyFor(keySymbol, keyState);
  if (special == 0) return;
  if (IADBDevice* device = controller_.device()) device->PressSpecialKey(special);
}

bool KeyboardEventHandler::onWindowEvent(int eventId, int, int) {
  if (eventId != SDL_WINDOWEVENT_MAXIMIZED) return false;
  if (window_) {
    SDL_RestoreWindow(window_);
    // Restoring first undoes the maximise, then FULL_DESKTOP_FLAGS applies the full-desktop mode.
    SDL_SetWindowFullscreen(window_, FULL_DESKTOP_FLAGS);
  }
  return true;
}

bool KeyboardEventHandler::onTextInput(char firstByte) {
  if (!forwardEnabled_) return false;
  IADBDevice* device = controller_.device();
  // True only when a device exists and TypeChar answered S_OK.
  return device && device->TypeChar(firstByte) == S_OK;
}

bool KeyboardEventHandler::onUserEvent(int32_t code, intptr_t data1, intptr_t) {
  // Any nonzero data1 enables forwarding; zero disables it. Nothing else is consumed.
  if (code == EVT_KEYBOARD_FORWARD) forwardEnabled_ = data1 != 0;
  return false;
}

}  // namespace tavrin
