#pragma once

#include <cstdint>

#include "client/keymap/KeyCodes.h"

namespace tavrin {

class TextImage;

// A key-map item: its key went down, came up, or the mouse moved while it is
// held. Mouse-button codes get the pointer position, keys and controller
// buttons (0, 0). Every operation does nothing by default, so the key map
// asks any item without finding out its kind first.

class ControlItem {
 public:
  virtual ~ControlItem() = 0;
  virtual void press(int32_t /*x*/, int32_t /*y*/) {}
  virtual void release(int32_t /*x*/, int32_t /*y*/) {}
  virtual void move(int32_t /*x*/, int32_t /*y*/) {}

  // Items that watch the whole keyboard every frame, every mouse event or
  // the controller's axes override these.
  virtual void onKeyboardState(KeyboardState /*state*/) {}
  // eventType: SDL event type (1024 motion, 1025 down, 1026 up, 1027 wheel);
  // button: SDL button number, or the button-state mask for motion.
  virtual void onMouseEvent(uint32_t /*eventType*/, uint32_t /*button*/, int32_t /*x*/, int32_t /*y*/) {}
  // value: SDL's 16 bits of the axis, read as a signed 16-bit number.
  virtual void onJoystickAxis(int32_t /*joystickIndex*/, int /*axis*/, uint16_t /*value*/) {}

  // The picture shown, moved and hit on the view; none by default.
  virtual TextImage* picture() { return nullptr; }
  const TextImage* picture() const { return const_cast<ControlItem*>(this)->picture(); }

  // A plain key button: editing gives it the next key pressed, a right click
  // removes it, and the table rather than the map's records keeps its place.
  virtual bool isKeyButton() const { return false; }
  // The code is also the finger's contact identifier.
  virtual void setCode(int32_t /*code*/) {}
};

inline ControlItem::~ControlItem() = default;

// SDL's mouse event types and buttons, as the items compare them.
constexpr uint32_t MOUSE_MOTION = 1024;
constexpr uint32_t MOUSE_BUTTON_DOWN = 1025;
constexpr uint32_t MOUSE_BUTTON_UP = 1026;
constexpr uint32_t MOUSE_WHEEL = 1027;
constexpr uint32_t MOUSE_BUTTON_LEFT = 1;
constexpr uint32_t MOUSE_BUTTON_RIGHT = 3;

}  // namespace tavrin
