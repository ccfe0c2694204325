#pragma once

#include "client/control/PhoneController.h"
#include "client/control/VirtualTouchDevice.h"

namespace tavrin {

// The process's phone controller and touch device; the touch device sends
// through that controller. Made on first use, never destroyed.
PhoneController& phoneController();
VirtualTouchDevice& touchDevice();

}  // namespace tavrin
