#pragma once

#include "client/session/TavrinPlayer.h"

namespace tavrin {

// The process's own session components: made on first use, never destroyed, since
// the event channel's reader thread may still run while the process exits.
// The touch device sends through the controller. Only the program's entry
// asks for them; everything below takes them by reference.
SessionComponents processSessionComponents();

}  // namespace tavrin
