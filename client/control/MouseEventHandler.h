#pragma once

#include <cstdint>

#include "client/control/VirtualTouchDevice.h"
#include "client/events/IEventCallback.h"

namespace tavrin {

// The plain mouse on the phone: the left button is one finger (contact
// KEY_CODE_LMOUSE) that follows the pointer, the wheel swipes. Only positions
// inside the video (edges included) are forwarded. Main thread only.
class MouseEventHandler : public IEventCallback {
 public:
  // Bounds: the video size as the display is oriented.
  MouseEventHandler(VirtualTouchDevice& touch, int32_t boundWidth, int32_t boundHeight);

  bool onMouse(uint32_t type, uint32_t button, int clicks, int x, int y) override;
  bool onWindowEvent(int eventId, int data1, int data2) override;
  bool onUserEvent(int32_t code, intptr_t data1, intptr_t data2) override;

  // A finger from the centre, 20 steps of height / 350 down (dy > 0) or up,
  // moved sideways by dx each step, then lifted.
  bool wheelSwipe(int32_t dx, int32_t dy);
  // Shutdown: nothing is forwarded any more.
  void clearBounds() { boundWidth_ = boundHeight_ = 0; }

  bool forwardEnabled() const { return forwardEnabled_; }
  int32_t boundWidth() const { return boundWidth_; }
  int32_t boundHeight() const { return boundHeight_; }

 private:
  void release(int32_t x, int32_t y);

  bool forwardEnabled_ = true;
  int32_t boundWidth_;
  int32_t boundHeight_;
  VirtualTouchDevice& touch_;
  int32_t lastX_ = 0;
  int32_t lastY_ = 0;
};

}  // namespace tavrin
