// The client's window under a private Xvfb.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "client/window/SDLWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

// Last: its macros (None, Bool) clash with the test framework's names.
#include <X11/Xlib.h>

using namespace tavrin;

// SDL wakes its event wait with an event sent to the window from a second
// connection; when that lands after the window went away, the server answers
// BadWindow. Xlib's default handler would end the client on it (exit 1 at a
// user's close, with the session's end and report lost).
TEST(SDLWindowTest, AStrayXErrorIsLoggedAndTheClientGoesOn) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  test::TempDir logs;
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  setenv("TAVRIN_LOG_DIR", logs.path().c_str(), 1);
  auto window = SDLWindow::createWindow();
  ASSERT_TRUE(window);

  Display* other = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(other, nullptr);
  Window gone = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(other, gone);
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = gone;
  e.xclient.format = 32;
  XSendEvent(other, gone, False, NoEventMask, &e);
  XSync(other, False);  // the error arrives here
  XCloseDisplay(other);

  EXPECT_NE(test::readFile(logs.file("TavrinMirrorClient.log")).find("X error ignored: code 3"), std::string::npos);
  window.reset();
  unsetenv("TAVRIN_LOG_DIR");
}
