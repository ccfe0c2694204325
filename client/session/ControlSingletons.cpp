#include "client/session/ControlSingletons.h"

#include "common/Singleton.h"

namespace tavrin {

namespace {
// Singleton makes its object with a default constructor.
struct SessionTouchDevice : VirtualTouchDevice {
  SessionTouchDevice() : VirtualTouchDevice(Singleton<PhoneController>::instance()) {}
};
}  // namespace

PhoneController& phoneController() { return Singleton<PhoneController>::instance(); }

VirtualTouchDevice& touchDevice() { return Singleton<SessionTouchDevice>::instance(); }

}  // namespace tavrin
