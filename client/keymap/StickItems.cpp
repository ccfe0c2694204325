/*
 * Turns keyboard, controller-axis and mouse input into simulated touches: each item keeps a
 * TouchCircle whose identifier is its code, and presses, slides, places or lifts that contact on
 * the VirtualTouchDevice. Cross keys and joysticks keep their finger state in static Shared
 * structs that processShared() returns. setPosition moves the circle's centre along with the item.
 */
#include "client/keymap/StickItems.h"

#include <SDL.h>

#include <cmath>

#include "client/control/VirtualTouchDevice.h"
#include "client/events/UserEvents.h"

namespace tavrin {

// ---- CrossKey ----

CrossKey::Shared& CrossKey::processShared() {
  // A function-local static made on first use; as the constructor's default, every cross key built
  // without another state shares it.
  static Shared shared;
  return shared;
}

CrossKey::CrossKey(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, ItemPoint centre, Size size,
                   CrossKeys keys, Shared& shared)
    : PictureItem(renderer, centre.x, centre.y, size.w, size.h), keys_(keys), shared_(shared) {
  circle_.identifier = code;
  circle_.radius = RADIUS;
  circle_.centreX = centre.x;
  circle_.centreY = centre.y;
  circle_.device = device;
  // The points must exist before the first key event reads them by direction index.
  computePoints();
}

void CrossKey::computePoints() {
  // s is a diagonal point's offset on each axis, about 106.07: a centre at (500, 400) gets the
  // up-right point (606, 293), since y grows downward and the cast truncates.
  const double s = RADIUS / std::sqrt(2.0);
  const double x = x_, y = y_;
  const double table[8][2] = {
      {x + RADIUS, y}, {x + s, y - s}, {x, y - RADIUS}, {x - s, y - s},
      {x - RADIUS, y}, {x - s, y + s}, {x, y + RADIUS}, {x + s, y + s},
  };
  for (int i = 0; i < 8; ++i) points_[size_t(i)] = {int32_t(table[i][0]), int32_t(table[i][1])};
}

bool CrossKey::setPosition(int32_t x, int32_t y) {
  // The points are recomputed even when the move is refused; they then come from the unchanged
  // centre.
  bool moved = TextImage::setPosition(x, y);
  if (x >= 0 && y >= 0) {
    circle_.centreX = x;
    circle_.centreY = y;
  }
  computePoints();
  return moved;
}

int CrossKey::direction(bool up, bool down, bool left, bool right) {
  // Up and left held together give 3, the up-left point; two opposite keys alone give -1.
  if (up && !down && !left && !right) return 2;
  if (up && left && !down && !right) return 3;
  if (up && right && !left && !down) return 1;
  if (left && !up && !down && !right) return 4;
  if (down && !up && !left && !right) return 6;
  if (right && !up && !down && !left) return 0;
  if (left && down && !right) return 5;
  if (down && right && !up && !left) return 7;
  return -1;
}

void CrossKey::onKeyboardState(KeyboardState state) {
  // The first event seeds the shared last position with this item's centre.
  if (!shared_.positioned) {
    shared_.lastX = x_;
    shared_.lastY = y_;
    shared_.positioned = true;
  }
  int dir = direction(isHeld(state, keys_.up), isHeld(state, keys_.down), isHeld(state, keys_.left),
                      isHeld(state, keys_.right));
  if (dir >= 0) {
    int32_t targetX = points_[size_t(dir)][0], targetY = points_[size_t(dir)][1];
    if (!shared_.active) {
      // Pressing starts at the centre and slides to the clamped target; a target with a negative
      // coordinate leaves the finger up, yet the direction is still marked active.
      if (!circle_.down && targetX >= 0 && targetY >= 0) {
        int32_t x = targetX, y = targetY;
        clamp(circle_, x, y);
        pressAndSlide(circle_, circle_.centreX, circle_.centreY, x, y);
        circle_.down = true;
      }
      shared_.active = true;
    }
    // Switching keys slides the finger from the previous target to the new one without lifting it.
    slideTo(circle_, shared_.lastX, shared_.lastY, targetX, targetY);
    shared_.lastX = targetX;
    shared_.lastY = targetY;
    return;
  }
  // With nothing held, the last position returns to the centre, and a pressed finger is lifted
  // there.
  shared_.lastX = x_;
  shared_.lastY = y_;
  if (shared_.active) {
    if (circle_.down && x_ >= 0 && y_ >= 0 && circle_.device) {
      int32_t x = x_, y = y_;
      clamp(circle_, x, y);
      circle_.device->liftContactIfPlaced(circle_.identifier, x, y);
      circle_.down = false;
    }
    shared_.active = false;
  }
}

// ---- JoyStick ----

std::array<JoyStick::Shared, 2>& JoyStick::processShared() {
  static std::array<Shared, 2> shared;
  return shared;
}

// which 1 uses axes 2 and 3 and the second shared slot, and any other value uses axes 0 and 1 and
// the first; a full deflection of 32767 lands one radius out.
JoyStick::JoyStick(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y,
                   int32_t width, int32_t height, int32_t radius, int32_t which, std::array<Shared, 2>& shared)
    : PictureItem(renderer, x, y, width, height),
      which_(which),
      xAxis_(which == 1 ? 2 : 0),
      yAxis_(which == 1 ? 3 : 1),
      stickX_(x),
      stickY_(y),
      scale_(double(radius) / AXIS_MAX),
      shared_(shared[which == 1 ? 1 : 0]) {
  circle_.identifier = code;
  circle_.radius = radius;
  circle_.centreX = x;
  circle_.centreY = y;
  circle_.device = device;
}

bool JoyStick::setPosition(int32_t x, int32_t y) {
  if (!TextImage::setPosition(x, y)) return false;
  circle_.centreX = stickX_ = x;
  circle_.centreY = stickY_ = y;
  return true;
}

void JoyStick::onJoystickAxis(int32_t joystickIndex, int axis, uint16_t value) {
  if (joystickIndex != 0) return;
  // The unsigned value is reinterpreted as signed: 0xFFFF reads as -1 and 0x8000 as -32768.
  int32_t v = int16_t(value);
  if (axis == xAxis_)
    shared_.lastX = v;
  else if (axis == yAxis_)
    shared_.lastY = v;
  else
    return;
  // With radius 200 and centre x 500, an x value of 16384 gives 500 + 100.003, which truncates to
  // 600.
  int32_t targetX = int32_t(shared_.lastX * scale_ + stickX_);
  int32_t targetY = int32_t(shared_.lastY * scale_ + stickY_);
  // While active, the finger follows each value; otherwise the first off-rest value presses at the
  // centre and slides out.
  if (shared_.active) {
    if (circle_.down && targetX >= 0 && targetY >= 0 && circle_.device) {
      clamp(circle_, targetX, targetY);
      circle_.device->placeContact(circle_.identifier, targetX, targetY);
    }
  } else {
    // A stick at rest is no touch: zero values reported while nothing is
    // active (a controller being opened reports them) would otherwise tap the
    // stick's centre.
    bool atRest = shared_.lastX == 0 && shared_.lastY == 0;
    if (!circle_.down && !atRest && targetX >= 0 && targetY >= 0) {
      clamp(circle_, targetX, targetY);
      pressAndSlide(circle_, circle_.centreX, circle_.centreY, targetX, targetY);
      circle_.down = true;
    }
    shared_.active = true;
  }
  // Both axes at zero lift the finger at the centre and clear active, so the next deflection
  // presses anew.
  if (shared_.lastX == 0 && shared_.lastY == 0) {
    if (circle_.down && circle_.centreX >= 0 && circle_.centreY >= 0 && circle_.device) {
      int32_t x = circle_.centreX, y = circle_.centreY;
      clamp(circle_, x, y);
      circle_.device->liftContactIfPlaced(circle_.identifier, x, y);
      circle_.down = false;
    }
    shared_.active = false;
  }
}

// ---- MouseStick ----

MouseStick::MouseStick(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, ItemCircle source,
                       ItemCircle target, Size size)
    : PictureItem(renderer, target.x, target.y, size.w, size.h),
      srcX_(source.x),
      srcY_(source.y),
      srcR_(source.radius),
      dstX_(target.x),
      dstY_(target.y),
      scale_(source.radius != 0 ? double(target.radius) / source.radius : 0) {
  circle_.identifier = code;
  circle_.radius = target.radius;
  circle_.centreX = target.x;
  circle_.centreY = target.y;
  circle_.device = device;
}

void MouseStick::map(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const {
  // A source at (100, 100) with radius 50 and a target at (800, 600) with radius 100 map the mouse
  // at (120, 90) to (840, 580).
  outX = int32_t((double(x) - srcX_) * scale_ + dstX_);
  outY = int32_t((double(y) - srcY_) * scale_ + dstY_);
}

bool MouseStick::setPosition(int32_t x, int32_t y) {
  if (!TextImage::setPosition(x, y)) return false;
  circle_.centreX = dstX_ = x;
  circle_.centreY = dstY_ = y;
  return true;
}

void MouseStick::press(int32_t x, int32_t y) {
  // A coordinate at or below zero, such as a key's (0, 0), is replaced by the source centre, which
  // maps to the target centre.
  if (x <= 0 || y <= 0) {
    x = srcX_;
    y = srcY_;
  }
  int32_t mx, my;
  map(x, y, mx, my);
  // A second press while the finger is down, or a point that maps below zero, does nothing.
  if (circle_.down || mx < 0 || my < 0) return;
  clamp(circle_, mx, my);
  pressAndSlide(circle_, circle_.centreX, circle_.centreY, mx, my);
  circle_.down = true;
}

void MouseStick::release(int32_t x, int32_t y) {
  if (x <= 0 || y <= 0) {
    x = srcX_;
    y = srcY_;
  }
  int32_t mx, my;
  map(x, y, mx, my);
  if (!circle_.down || mx < 0 || my < 0 || !circle_.device) return;
  clamp(circle_, mx, my);
  circle_.device->liftContactIfPlaced(circle_.identifier, mx, my);
  circle_.down = false;
}

void MouseStick::move(int32_t x, int32_t y) {
  int32_t mx, my;
  map(x, y, mx, my);
  if (!circle_.down || mx < 0 || my < 0 || !circle_.device) return;
  clamp(circle_, mx, my);
  circle_.device->placeContact(circle_.identifier, mx, my);
}

// ---- FrontSight ----

FrontSight::FrontSight(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y,
                       int32_t radius, int32_t width, int32_t height)
    : PictureItem(renderer, x, y, width, height), code_(code), radius_(radius), device_(device) {}

FrontSight::~FrontSight() {
  // The finger is lifted at the sight's centre.
  if (device_) device_->liftContactIfPlaced(code_, x_, y_);
}

void FrontSight::onMouseEvent(uint32_t eventType, uint32_t button, int32_t x, int32_t y) {
  if (eventType == MOUSE_MOTION) {
    aim(x, y);
  } else if (eventType == MOUSE_BUTTON_DOWN && button == MOUSE_BUTTON_RIGHT) {
    // The right button toggles aiming; plain forwarding is switched on exactly when aiming goes
    // off.
    enabled_ = !enabled_;
    // data1 is the new state of plain mouse forwarding.
    pushUserEvent(EVT_MOUSE_FORWARD, enabled_ ? 0 : 1, 0);
  }
}

void FrontSight::aim(int32_t x, int32_t y) {
  if (!enabled_) return;
  // The first aim after construction turns plain forwarding off once.
  if (!started_) {
    pushUserEvent(EVT_MOUSE_FORWARD, 0, 0);
    started_ = true;
  }
  if (!device_) return;
  double dx = double(x) - x_, dy = double(y) - y_;
  int64_t d = int64_t(std::sqrt(dx * dx + dy * dy));
  // Within the radius, boundary included after the distance is truncated, the finger follows the
  // mouse.
  if (d <= radius_) {
    device_->placeContact(code_, x, y);
    return;
  }
  // Outside it, the finger lifts, the pointer warps to the centre in window pixels (a render scale
  // of 2 sends (400, 300) to (800, 600)), and the finger is placed again at the centre.
  device_->liftContactIfPlaced(code_, x, y);
  float scaleX = 1.0f, scaleY = 1.0f;
  if (renderer_) SDL_RenderGetScale(renderer_, &scaleX, &scaleY);
  pushUserEvent(EVT_WARP_MOUSE, intptr_t(x_ * scaleX), intptr_t(y_ * scaleY));
  device_->placeContact(code_, x_, y_);
}

}  // namespace tavrin
