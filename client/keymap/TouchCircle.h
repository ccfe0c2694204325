#pragma once

#include <cstdint>

namespace tavrin {

class VirtualTouchDevice;

// The finger of a stick-like item and the circle it may move in.
struct TouchCircle {
  int32_t identifier = 0;  // the item's key code
  int32_t radius = 0;
  int32_t centreX = 0, centreY = 0;
  bool down = false;
  VirtualTouchDevice* device = nullptr;
};

// The most moves one slide sends before its end point; a longer way takes
// longer steps.
constexpr int64_t MAX_SLIDE_STEPS = 256;

// Pulls (x, y) back onto the circle when it lies outside.
void clamp(const TouchCircle& circle, int32_t& x, int32_t& y);

// Puts the finger down at (x0, y0) and drags it to (x1, y1) in 10-unit steps
// without delay. Sets nothing in the circle.
void pressAndSlide(const TouchCircle& circle, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Drags a finger that is down from (x0, y0) to (x1, y1) in 10-unit steps,
// each point clamped to the circle; points with a negative coordinate are
// not placed.
void slideTo(const TouchCircle& circle, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

}  // namespace tavrin
