#pragma once

#include <atomic>
#include <cstdint>

#include "client/events/IEventCallback.h"
#include "common/StartParams.h"
#include "inputhelper/InputHelperApi.h"

namespace tavrin {

// Owner of the phone device the input helper opened, and of the geometry that
// turns view positions (video pixels, oriented with the display) into phone
// display positions (natural orientation).
//
// Threading: everything runs on the main thread except warmUpTap(), which runs
// once on a thread of the session's and reads the geometry without a lock; the
// device serialises its own calls. The session joins that thread before it
// resets the controller, so reset() needs no lock of its own.
class PhoneController : public IEventCallback {
 public:
  // Empty: not initialised, no device.
  PhoneController() = default;
  PhoneController(const PhoneController&) = delete;
  PhoneController& operator=(const PhoneController&) = delete;

  // Binds the input helper (host, daemon port) and takes over the geometry.
  // True at once when already initialised; false without params or device.
  bool init(const StartParams* params);
  // Takes over the geometry with a device already at hand (borrowed, not
  // referenced); init() ends here after binding.
  void attach(IADBDevice* device, const StartParams& params);
  // Session shutdown: no device, not initialised (geometry is kept).
  void reset();

  // Orients the view and phone sizes for the rotation and recomputes scales.
  void reorient();
  // View position to phone position, in place.
  void mapToPhone(int32_t& x, int32_t& y) const;
  // Maps the first count records in place and sends them as one move of all
  // contacts; true when the device answered S_OK, false without a device.
  bool sendContacts(tagID_POINTW* points, int32_t count);
  // A press and a release at view point (100, 5), which wakes the phone's
  // input path before the user's first touch. True when both succeeded.
  bool warmUpTap();

  // EVT_ROTATION: rotation := data1, then reorient.
  bool onUserEvent(int32_t code, intptr_t data1, intptr_t data2) override;

  bool initialised() const { return initialised_; }
  IADBDevice* device() const { return device_.load(std::memory_order_relaxed); }
  int32_t rotation() const { return rotation_; }
  double scaleX() const { return scaleX_; }
  double scaleY() const { return scaleY_; }
  int32_t phoneWidth() const { return phoneWidth_; }
  int32_t phoneHeight() const { return phoneHeight_; }
  int32_t viewWidth() const { return viewWidth_; }
  int32_t viewHeight() const { return viewHeight_; }

 private:
  bool initialised_ = false;
  int32_t rotation_ = 0;
  double scaleX_ = 0;
  double scaleY_ = 0;
  int32_t phoneWidth_ = 0;
  int32_t phoneHeight_ = 0;
  int32_t viewWidth_ = 0;
  int32_t viewHeight_ = 0;
  std::atomic<IADBDevice*> device_{nullptr};
};

}  // namespace tavrin
