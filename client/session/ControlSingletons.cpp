/*
 * Builds the session's components from process-wide singletons, each made on first use, and wraps
 * the touch device so the singleton can default-construct it.
 */
#include "client/session/ControlSingletons.h"

#include "client/control/PhoneController.h"
#include "client/control/VirtualTouchDevice.h"
#include "client/net/EventListener.h"
#include "client/overlay/MessageBoard.h"
#include "client/video/FrameQueue.h"
#include "common/Singleton.h"

namespace tavrin {

namespace {
// Singleton makes its object with a default constructor.
struct SessionTouchDevice : VirtualTouchDevice {
  // Asking for the controller singleton here makes the touch device share the controller that the
  // components hold.
  SessionTouchDevice() : VirtualTouchDevice(Singleton<PhoneController>::instance()) {}
};
}  // namespace

SessionComponents processSessionComponents() {
  return SessionComponents{Singleton<FrameQueue>::instance(), Singleton<EventListener>::instance(),
                      Singleton<PhoneController>::instance(), Singleton<SessionTouchDevice>::instance(),
                      Singleton<MessageBoard>::instance()};
}

}  // namespace tavrin
