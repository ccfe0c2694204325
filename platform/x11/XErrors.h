#pragma once

namespace tavrin {

// Xlib's own handler ends the process on any X error. Some arrive late and
// without fault of ours: SDL wakes its event wait by sending an event to the
// window from a second connection, and when that lands after the window is
// gone the server answers BadWindow. From now on such errors are logged
// under `logTag` and the program goes on. Call before SDL starts its video,
// which keeps the handler it finds as the one it passes errors to.
void logXErrorsInsteadOfExiting(const char* logTag);

}  // namespace tavrin
