#pragma once

#include <cstdint>

#include "client/keymap/KeyCodes.h"

namespace tavrin {

// The control face of a key-map item: its key went down, came up, or the
// mouse moved while it is held. Mouse-button codes get the pointer position,
// keys and controller buttons (0, 0).
class ControlItem {
 public:
  virtual ~ControlItem() = 0;
  virtual void press(int32_t /*x*/, int32_t /*y*/) {}
  virtual void release(int32_t /*x*/, int32_t /*y*/) {}
  virtual void move(int32_t /*x*/, int32_t /*y*/) {}
};

inline ControlItem::~ControlItem() = default;

// Items that also watch the whole keyboard every frame, every mouse event or
// the controller's axes.
class ControlItemEx : public ControlItem {
 public:
  virtual void onKeyboardState(KeyboardState /*state*/) {}
  // eventType: SDL event type (1024 motion, 1025 down, 1026 up, 1027 wheel);
  // button: SDL button number, or the button-state mask for motion.
  virtual void onMouseEvent(uint32_t /*eventType*/, uint32_t /*button*/, int32_t /*x*/, int32_t /*y*/) {}
  // value: SDL's 16 bits of the axis, read as a signed 16-bit number.
  virtual void onJoystickAxis(int32_t /*joystickIndex*/, int /*axis*/, uint16_t /*value*/) {}
};

// SDL's mouse event types and buttons, as the items compare them.
constexpr uint32_t MOUSE_MOTION = 1024;
constexpr uint32_t MOUSE_BUTTON_DOWN = 1025;
constexpr uint32_t MOUSE_BUTTON_UP = 1026;
constexpr uint32_t MOUSE_WHEEL = 1027;
constexpr uint32_t MOUSE_BUTTON_LEFT = 1;
constexpr uint32_t MOUSE_BUTTON_RIGHT = 3;

}  // namespace tavrin
