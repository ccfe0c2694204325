/*
 * Picks the capture path from the environment. It runs the screen-recorder session when the
 * environment asks for it; otherwise it builds a TavrinMirrorSession over a capture source,
 * initialises it, runs it until the loop returns and then releases it.
 */
#include "phone/mirror/MirrorSessionRun.h"

#include <cstdlib>

#include "phone/mirror/MirrorLog.h"
#include "phone/mirror/ScreenRecordSession.h"
#include "phone/mirror/TavrinMirrorSession.h"
#include "platform/PhoneDir.h"

namespace tavrin::mirror {

void runMirrorSession(ISocketServer& videoServer, EventSender& events, const MirrorOptions& options, bool delimiter) {
  if (captureKindFromEnvironment(std::getenv("TAVRIN_CAPTURE"), std::getenv("DISPLAY")) ==
      CaptureKind::ScreenRecord) {
    runScreenRecordSession(videoServer, events, options, delimiter);
    return;
  }
  MIRROR_LOG("init tavrin mirror...");
  // The source is handed the test-rotation path inside the phone directory.
  std::unique_ptr<CaptureSource> source = createCaptureSource(phonePath("test-rotation"));
  TavrinMirrorSession session(*source, videoServer, events, delimiter);
  if (!session.init(options.requestedWidth, options.requestedHeight, options.bitRate)) {
    MIRROR_LOG("TheTavrinMirror init failed.");
    return;
  }
  session.run();
  session.release();
}

}  // namespace tavrin::mirror
