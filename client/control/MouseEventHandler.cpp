/*
 * Maps SDL mouse input onto touch contacts of a VirtualTouchDevice within the oriented video
 * bounds. Left press, drag and release place, move and lift contact KEY_CODE_LMOUSE. lastX_/lastY_
 * remember a held finger so leaving the window can lift it. The wheel becomes a short swipe on
 * contact CONTACT_ID_WHEEL. Rotation events swap the bounds, and EVT_MOUSE_FORWARD switches
 * forwarding.
 */
#include "client/control/MouseEventHandler.h"

#include <SDL.h>

#include <algorithm>
#include <thread>

#include "client/events/UserEvents.h"

namespace tavrin {

namespace {
constexpr int WHEEL_STEPS = 20;
constexpr int32_t WHEEL_STEP_DIVISOR = 350;
}  // namespace

MouseEventHandler::MouseEventHandler(VirtualTouchDevice& touch, int32_t boundWidth, int32_t boundHeight)
    : boundWidth_(boundWidth), boundHeight_(boundHeight), touch_(touch) {}

bool MouseEventHandler::onMouse(uint32_t type, uint32_t button, int clicks, int x, int y) {
  // Only the upper bounds are checked, so x == boundWidth_ still passes. After clearBounds() any
  // position above 0 is dropped.
  if (!forwardEnabled_ || x > boundWidth_ || y > boundHeight_) return false;
  switch (type) {
    case SDL_MOUSEMOTION:
      // A motion moves the finger only while the left button is held in SDL's button state.
      if (button & SDL_BUTTON_LMASK) {
        lastX_ = x;
        lastY_ = y;
        touch_.placeContact(KEY_CODE_LMOUSE, x, y);
      }
      return false;
    case SDL_MOUSEBUTTONDOWN:
      // The second press of a double click is left out: one tap reaches the phone.
      if (button == SDL_BUTTON_LEFT && clicks == 1 && touch_.placeContact(KEY_CODE_LMOUSE, x, y)) {
        lastX_ = x;
        lastY_ = y;
      }
      return false;
    case SDL_MOUSEWHEEL:
      return wheelSwipe(x, y);
    case SDL_MOUSEBUTTONUP:
      if (button == SDL_BUTTON_LEFT && clicks == 1) release(x, y);
      return false;
    default:
      return false;
  }
}

void MouseEventHandler::release(int32_t x, int32_t y) {
  if (touch_.hasContact(KEY_CODE_LMOUSE)) touch_.liftContact(KEY_CODE_LMOUSE, x, y);
  // Zero in both marks no finger held, so a finger pressed exactly at (0, 0) is not lifted on
  // leaving the window.
  lastX_ = lastY_ = 0;
}

bool MouseEventHandler::onWindowEvent(int eventId, int, int) {
  // A button released outside the window never comes back to us.
  if (eventId == SDL_WINDOWEVENT_LEAVE && forwardEnabled_ && (lastX_ != 0 || lastY_ != 0))
    release(lastX_, lastY_);
  return false;
}

bool MouseEventHandler::onUserEvent(int32_t code, intptr_t data1, intptr_t) {
  if (code == EVT_ROTATION) {
    const uint8_t rotation = uint8_t(data1);
    // The bounds are re-sorted by rotation: 720x1280 becomes 1280x720 for rotation 1 or 3, and
    // goes back for 0 or 2.
    const int32_t small = std::min(boundWidth_, boundHeight_), large = std::max(boundWidth_, boundHeight_);
    const bool landscape = rotation == 1 || rotation == 3;
    boundWidth_ = landscape ? large : small;
    boundHeight_ = landscape ? small : large;
  } else if (code == EVT_MOUSE_FORWARD) {
    forwardEnabled_ = data1 != 0;
  }
  return false;
}

bool MouseEventHandler::wheelSwipe(int32_t dx, int32_t dy) {
  int32_t cx = boundWidth_ / 2, cy = boundHeight_ / 2;
  if (!touch_.placeContact(CONTACT_ID_WHEEL, cx, cy)) return false;
  // Integer division: a height of 1280 gives 3 px per step, 60 px over 20 steps. Below 350 the
  // step is 0, so only dx moves the finger. A dy of 0 or less swipes up.
  const int32_t magnitude = boundHeight_ / WHEEL_STEP_DIVISOR;
  const int32_t step = dy > 0 ? magnitude : -magnitude;
  for (int i = 0; i < WHEEL_STEPS; ++i) {
    cx += dx;
    cy += step;
    // A failed move ends the swipe early, but the contact is still lifted below at the last
    // position.
    if (!touch_.placeContact(CONTACT_ID_WHEEL, cx, cy)) break;
    std::this_thread::yield();
  }
  // The lift happens only if the contact is still held. If the first place failed, the function
  // returned false before this point.
  if (touch_.hasContact(CONTACT_ID_WHEEL)) touch_.liftContact(CONTACT_ID_WHEEL, cx, cy);
  return true;
}

}  // namespace tavrin
