#pragma once

#include <cstdint>

#include "client/control/PhoneController.h"
#include "client/events/IEventCallback.h"

struct SDL_Window;

namespace tavrin {

// Special keys of the phone device's PressSpecialKey.
enum SpecialKey : int32_t {
  SPECIAL_KEY_UP = 1,
  SPECIAL_KEY_RIGHT = 2,
  SPECIAL_KEY_DOWN = 3,
  SPECIAL_KEY_LEFT = 4,
  SPECIAL_KEY_DELETE = 5,
  SPECIAL_KEY_ENTER = 6,
  SPECIAL_KEY_TAB = 7,
  SPECIAL_KEY_SHIFT_LEFT = 8,
};

// The special key a key symbol sends with the given keyboard state (indexed
// by scancode), or 0 for none. Any key while a Ctrl key and the left Alt key
// are held is the phone's left shift.
int32_t specialKeyFor(int32_t keySymbol, const uint8_t* keyState);

// Typed text and a few keys go to the phone; the window's maximise becomes
// full-desktop and Escape leaves it. SDL text input runs while it exists.
// Main thread only.
class KeyboardEventHandler : public IEventCallback {
 public:
  // window: the player's SDL window, not owned, may be null.
  KeyboardEventHandler(PhoneController& controller, SDL_Window* window);
  ~KeyboardEventHandler() override;
  KeyboardEventHandler(const KeyboardEventHandler&) = delete;
  KeyboardEventHandler& operator=(const KeyboardEventHandler&) = delete;

  bool onKey(uint32_t type, int32_t keySymbol) override;
  bool onWindowEvent(int eventId, int data1, int data2) override;
  bool onTextInput(char firstByte) override;
  bool onUserEvent(int32_t code, intptr_t data1, intptr_t data2) override;

  // A key down with an explicit keyboard state: SDL keeps its own state
  // only for events it read from the system, not for pushed ones.
  void onKeyDown(int32_t keySymbol, const uint8_t* keyState);

  bool forwardEnabled() const { return forwardEnabled_; }

 private:
  bool forwardEnabled_ = true;
  SDL_Window* window_;
  PhoneController& controller_;
};

}  // namespace tavrin
