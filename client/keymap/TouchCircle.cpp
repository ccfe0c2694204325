#include "client/keymap/TouchCircle.h"

#include <cmath>

#include "client/control/VirtualTouchDevice.h"

namespace tavrin {

void clamp(const TouchCircle& circle, int32_t& x, int32_t& y) {
  double dx = double(x) - circle.centreX, dy = double(y) - circle.centreY;
  double d = std::sqrt(dx * dx + dy * dy);
  // d == 0 only reaches here with a negative radius; the centre is the one
  // point that needs no pulling back (and dividing by it would give NaN).
  if (circle.radius >= d || d == 0) return;
  x = int32_t(circle.centreX + dx * circle.radius / d);
  y = int32_t(circle.centreY + dy * circle.radius / d);
}

namespace {

// Calls place(x, y) for every 10-unit step (at most MAX_SLIDE_STEPS) from (x0, y0) towards (x1, y1),
// then for (x1, y1).
template <typename Place>
void stepFromTo(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Place place) {
  double dx = double(x1) - x0, dy = double(y1) - y0;
  double dist = std::sqrt(dx * dx + dy * dy);
  if (dist >= 10) {
    int64_t n = int64_t(dist / 10);
    if (n <= MAX_SLIDE_STEPS) {
      int32_t stepX = int32_t(dx / dist * 10), stepY = int32_t(dy / dist * 10);
      for (int64_t k = 0; k < n; ++k) place(int32_t(x0 + k * stepX), int32_t(y0 + k * stepY));
    } else {
      // A longer way is cut into as many equal steps, so no press floods
      // the phone with moves.
      for (int64_t k = 0; k < MAX_SLIDE_STEPS; ++k)
        place(int32_t(x0 + dx * double(k) / MAX_SLIDE_STEPS), int32_t(y0 + dy * double(k) / MAX_SLIDE_STEPS));
    }
  }
  place(x1, y1);
}

}  // namespace

void pressAndSlide(const TouchCircle& circle, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (!circle.device) return;
  stepFromTo(x0, y0, x1, y1, [&](int32_t x, int32_t y) { circle.device->placeContact(circle.identifier, x, y); });
}

void slideTo(const TouchCircle& circle, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  stepFromTo(x0, y0, x1, y1, [&](int32_t x, int32_t y) {
    if (!circle.down || x < 0 || y < 0 || !circle.device) return;
    clamp(circle, x, y);
    circle.device->placeContact(circle.identifier, x, y);
  });
}

}  // namespace tavrin
