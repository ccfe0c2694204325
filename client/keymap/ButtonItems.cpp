/*
 * Key-map buttons that turn presses of their key into finger contacts on a VirtualTouchDevice,
 * each contact identified by the button's code. KeyButton and MouseKey hold a finger at the
 * button's own position from press to release, while QuickViewButton taps twice, once on press and
 * once on release. Without a device none of them sends anything.
 */
#include "client/keymap/ButtonItems.h"

#include "client/control/VirtualTouchDevice.h"

namespace tavrin {

KeyButton::KeyButton(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t x, int32_t y, int32_t width,
                     int32_t height)
    : PictureItem(renderer, x, y, width, height), device_(device) {}

// The pointer position is ignored; the finger always goes to the button's position x_, y_.
void KeyButton::press(int32_t, int32_t) {
  if (device_) device_->placeContact(code_, x_, y_);
}

void KeyButton::release(int32_t, int32_t) {
  if (device_) device_->liftContactIfPlaced(code_, x_, y_);
}

MouseKey::MouseKey(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y,
                   int32_t width, int32_t height)
    : PictureItem(renderer, x, y, width, height), code_(code), device_(device) {}

void MouseKey::press(int32_t, int32_t) {
  if (enabled_ && device_) device_->placeContact(code_, x_, y_);
}

void MouseKey::release(int32_t, int32_t) {
  if (enabled_ && device_) device_->liftContactIfPlaced(code_, x_, y_);
}

void MouseKey::onMouseEvent(uint32_t eventType, uint32_t button, int32_t, int32_t) {
  if (eventType == MOUSE_BUTTON_DOWN && button == MOUSE_BUTTON_RIGHT) enabled_ = !enabled_;
}

QuickViewButton::QuickViewButton(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x,
                                 int32_t y, int32_t width, int32_t height, int32_t deltaX, int32_t deltaY)
    : PictureItem(renderer, x, y, width, height),
      code_(code),
      deltaX_(deltaX),
      deltaY_(deltaY),
      releaseX_(x + deltaX),
      releaseY_(y + deltaY),
      device_(device) {}

// The release point is built from x_, y_, the position actually taken, not from the requested x,
// y.
bool QuickViewButton::setPosition(int32_t x, int32_t y) {
  bool moved = TextImage::setPosition(x, y);
  releaseX_ = x_ + deltaX_;
  releaseY_ = y_ + deltaY_;
  return moved;
}

void QuickViewButton::tap(int32_t x, int32_t y) {
  device_->placeContact(code_, x, y);
  device_->liftContactIfPlaced(code_, x, y);
}

// pressed_ makes the presses repeated every frame while a key is held tap only once. Positive
// coordinates come with mouse-button codes and are tapped there; keys pass (0, 0) and tap the
// button's position.
void QuickViewButton::press(int32_t x, int32_t y) {
  if (pressed_ || !device_) return;
  if (x > 0 && y > 0)
    tap(x, y);
  else
    tap(x_, y_);
  pressed_ = true;
}

// pressed_ is cleared even without a device, so the next press can tap again.
void QuickViewButton::release(int32_t x, int32_t y) {
  if (!pressed_) return;
  if (device_) {
    if (x > 0 && y > 0)
      tap(x, y);
    else
      tap(releaseX_, releaseY_);
  }
  pressed_ = false;
}

}  // namespace tavrin
