/*
 * Holds the phone device and the view-to-phone geometry. init binds the input helper and hands the
 * bound device to attach, which copies the start sizes and rotation and calls reorient. reorient
 * sorts both sizes by rotation and derives the scales, which mapToPhone applies before each touch
 * is sent. EVT_ROTATION updates the rotation and reorients. reset drops the device and keeps the
 * geometry.
 */
#include "client/control/PhoneController.h"

#include <algorithm>

#include "client/control/InputHelperBinding.h"
#include "client/events/UserEvents.h"

namespace tavrin {

namespace {
// The start-up tap's view point: near the top edge, where a tap rarely
// lands on anything.
constexpr int32_t WARM_UP_X = 100;
constexpr int32_t WARM_UP_Y = 5;
}  // namespace

bool PhoneController::init(const StartParams* params) {
  if (initialised_) return true;
  if (!params) return false;
  // A failed bind returns false with nothing attached, so the controller stays uninitialised.
  if (!bindInputHelper(params->host, params->daemonPort)) return false;
  IADBDevice* device = boundInputHelperDevice();
  if (!device) return false;
  attach(device, *params);
  return true;
}

void PhoneController::attach(IADBDevice* device, const StartParams& params) {
  device_ = device;
  phoneWidth_ = params.displayWidth;
  phoneHeight_ = params.displayHeight;
  rotation_ = params.displayRotation;
  viewWidth_ = params.videoWidth;
  viewHeight_ = params.videoHeight;
  reorient();
  initialised_ = true;
}

void PhoneController::reset() {
  // Only the controller's pointer is cleared; the binding's own device reference is not released
  // here.
  device_ = nullptr;
  initialised_ = false;
}

void PhoneController::reorient() {
  // Both sizes are sorted by rotation, not swapped, so calling it twice gives the same result. A
  // zero view side gives a scale of 0, which maps every position on that axis to 0.
  const bool landscape = rotation_ == 1 || rotation_ == 3;
  const int32_t viewSmall = std::min(viewWidth_, viewHeight_), viewLarge = std::max(viewWidth_, viewHeight_);
  const int32_t phoneSmall = std::min(phoneWidth_, phoneHeight_), phoneLarge = std::max(phoneWidth_, phoneHeight_);
  viewWidth_ = landscape ? viewLarge : viewSmall;
  viewHeight_ = landscape ? viewSmall : viewLarge;
  phoneWidth_ = landscape ? phoneLarge : phoneSmall;
  phoneHeight_ = landscape ? phoneSmall : phoneLarge;
  scaleX_ = viewWidth_ ? double(phoneWidth_) / viewWidth_ : 0;
  scaleY_ = viewHeight_ ? double(phoneHeight_) / viewHeight_ : 0;
}

// Scales first, then turns the scaled point into natural phone coordinates for the rotation.
// Rotations other than 0 to 3 leave x and y unscaled.
void PhoneController::mapToPhone(int32_t& x, int32_t& y) const {
  const double sx = scaleX_ * x;
  const double sy = scaleY_ * y;
  switch (rotation_) {
    case 0:
      x = int32_t(sx);
      y = int32_t(sy);
      break;
    case 1:
      // Oriented sizes are landscape here: phone height is the natural width.
      x = int32_t(phoneHeight_ - sy);
      y = int32_t(sx);
      break;
    case 3:
      x = int32_t(sy);
      // With the same sizes, the view point (100, 5) maps to (5, 1180).
      y = int32_t(phoneWidth_ - sx);
      break;
    case 2:
      // Upside down: both axes run backwards from the natural corner.
      x = int32_t(phoneWidth_ - sx);
      // For a 720x1280 phone in portrait at scale 1, the view point (100, 5) maps to (620, 1275).
      y = int32_t(phoneHeight_ - sy);
      break;
    default:
      break;
  }
}

// The caller's records are overwritten with phone positions. count is not checked, and all mapped
// records go out in one MULTI_TOUCH_MOVE call.
bool PhoneController::sendContacts(tagID_POINTW* points, int32_t count) {
  IADBDevice* device = device_;
  if (!device) return false;
  for (int32_t i = 0; i < count; ++i) {
    int32_t x = int32_t(points[i].x);
    int32_t y = int32_t(points[i].y);
    mapToPhone(x, y);
    points[i].x = uint32_t(x);
    points[i].y = uint32_t(y);
  }
  // The result is true only when the device returned S_OK.
  return device->MultiTouchPoints(count, points, MULTI_TOUCH_MOVE) == S_OK;
}

bool PhoneController::warmUpTap() {
  IADBDevice* device = device_;
  if (!device) return false;
  int32_t x = WARM_UP_X, y = WARM_UP_Y;
  mapToPhone(x, y);
  const bool pressed = device->Touch(x, y, TOUCH_PRESS) == S_OK;
  // The point is mapped again from the view values, because mapToPhone overwrote x and y for the
  // press.
  x = WARM_UP_X;
  y = WARM_UP_Y;
  mapToPhone(x, y);
  const bool released = device->Touch(x, y, TOUCH_RELEASE) == S_OK;
  return pressed && released;
}

bool PhoneController::onUserEvent(int32_t code, intptr_t data1, intptr_t) {
  if (code == EVT_ROTATION) {
    // data1 is taken as the new rotation as is; reorient re-sorts the sizes and recomputes the
    // scales for it.
    rotation_ = int32_t(data1);
    reorient();
  }
  return false;
}

}  // namespace tavrin
