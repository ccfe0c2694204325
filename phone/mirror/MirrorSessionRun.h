#pragma once

#include "phone/mirror/EventSender.h"
#include "phone/mirror/MirrorOptions.h"
#include "phone/mirror/SocketServer.h"

namespace tavrin::mirror {

// Serves the display on the connected video server until the client is
// gone; rotations go out through `events`. Each build links the one variant that fits its capture sources.
void runMirrorSession(ISocketServer& videoServer, EventSender& events, const MirrorOptions& options, bool delimiter);

}  // namespace tavrin::mirror
