// A top-level X window with a given title and class that closes when asked
// politely, as the product's windows do: stands in for the client and the UI
// host in the updater's tests. Prints "ready" once mapped and "closed" when
// it received WM_DELETE_WINDOW.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
  XStoreName(d, w, argv[1]);
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                  PropModeReplace, reinterpret_cast<unsigned char*>(argv[1]), int(std::strlen(argv[1])));
  XClassHint hint{argv[2], argv[2]};
  XSetClassHint(d, w, &hint);
  Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &deleteWindow, 1);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify) {
      std::printf("ready\n");
      std::fflush(stdout);
    } else if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == deleteWindow) {
      std::printf("closed\n");
      std::fflush(stdout);
      XDestroyWindow(d, w);
      XCloseDisplay(d);
      return 0;
    }
  }
}
