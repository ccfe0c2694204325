// The phone build's session: the phone's own screen recorder is its only
// capture source.
#include "phone/mirror/MirrorSessionRun.h"
#include "phone/mirror/ScreenRecordSession.h"

namespace tavrin::mirror {

void runMirrorSession(ISocketServer& videoServer, EventSender& events, const MirrorOptions& options, bool delimiter) {
  runScreenRecordSession(videoServer, events, options, delimiter);
}

}  // namespace tavrin::mirror
