/*
 * Keeps an item's centre and size and rebuilds its bounding rectangle after each accepted change,
 * so hit tests use the current geometry.
 */
#include "client/keymap/MoveableItem.h"

namespace tavrin {

// The corner is the centre minus half the size, with integer division: a 7-wide item centred at x
// 10 spans 7 to 14, and hitTest counts both ends.
void MoveableItem::updateRect() { rect_ = {x_ - width_ / 2, y_ - height_ / 2, width_, height_}; }

bool MoveableItem::setPosition(int32_t x, int32_t y) {
  if (x < 0 || y < 0) return false;
  x_ = x;
  y_ = y;
  updateRect();
  return true;
}

bool MoveableItem::getPosition(int32_t* x, int32_t* y) const {
  if (!x || !y) return false;
  *x = x_;
  *y = y_;
  return true;
}

bool MoveableItem::setSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return false;
  width_ = width;
  height_ = height;
  updateRect();
  return true;
}

bool MoveableItem::getSize(int32_t* width, int32_t* height) const {
  if (!width || !height) return false;
  *width = width_;
  *height = height_;
  return true;
}

bool MoveableItem::hitTest(int32_t x, int32_t y) const {
  // In 64 bits: a rectangle near INT32_MAX must not wrap.
  return rect_.x <= x && int64_t(x) <= int64_t(rect_.x) + rect_.w && rect_.y <= y &&
         int64_t(y) <= int64_t(rect_.y) + rect_.h;
}

}  // namespace tavrin
