/*
 * Replaces Xlib's error handler with one that logs each error's codes and resource id under a tag
 * and then returns, so the process keeps running.
 */
#include "platform/x11/XErrors.h"

#include <X11/Xlib.h>

#include <atomic>

#include "platform/Log.h"

namespace tavrin {

namespace {

std::atomic<const char*> tag{"X11"};

int logError(Display*, XErrorEvent* e) {
  logLine(tag.load(), "X error ignored: code %d, request %d.%d, resource 0x%lx", int(e->error_code),
          int(e->request_code), int(e->minor_code), e->resourceid);
  return 0;
}

}  // namespace

void logXErrorsInsteadOfExiting(const char* logTag) {
  tag = logTag;
  XSetErrorHandler(logError);
}

}  // namespace tavrin
