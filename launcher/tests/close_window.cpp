// Closes the top-level windows of $DISPLAY with a title and class, as a
// user's close button would, for tests that are not C++.
//
//   close_window TITLE CLASS
//
// Exit 0 when at least one window was asked to close, 1 when none matched.
#include <cstdio>

#include "platform/x11/X11Window.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: close_window TITLE CLASS\n");
    return 2;
  }
  tavrin::X11Display x;
  if (!x.ok()) return 1;
  int closed = 0;
  for (unsigned long window : x.findWindows(argv[1], argv[2])) closed += x.closeWindow(window) ? 1 : 0;
  return closed ? 0 : 1;
}
