// Stands in for the mirroring client in launch tests. Told by the
// environment:
//   STANDIN_ARGS_FILE  where to write its arguments, one a line
//   STANDIN_ENV_FILE   where to write the TAVRIN_* and ANDROID_SERIAL variables it got
//   STANDIN_WINDOW     "0": no window; else a window titled "Tavrin" of class "SDL_app"
//   STANDIN_WINDOW_AFTER_MS  how long it waits before showing that window (default 0)
//   STANDIN_LIFE_MS    how long it stays after that (default 300)
//   STANDIN_EXIT       its exit code (default 0; -1 as the client's failure)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* env(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* file = getenv("STANDIN_ARGS_FILE")) {
    if (FILE* f = fopen(file, "w")) {
      for (int i = 0; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
      fclose(f);
    }
  }
  if (const char* file = getenv("STANDIN_ENV_FILE")) {
    if (FILE* f = fopen(file, "w")) {
      for (char** e = environ; *e; ++e)
        if (strncmp(*e, "TAVRIN_", 7) == 0 || strncmp(*e, "ANDROID_SERIAL=", 15) == 0) fprintf(f, "%s\n", *e);
      fclose(f);
    }
  }
  Display* display = nullptr;
  if (strcmp(env("STANDIN_WINDOW", "1"), "0") != 0) {
    usleep(useconds_t(atoi(env("STANDIN_WINDOW_AFTER_MS", "0"))) * 1000);
    display = XOpenDisplay(nullptr);
    if (!display) return 3;
    Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 320, 240, 0, 0, 0);
    XStoreName(display, w, "Tavrin");
    char name[] = "standin", windowClass[] = "SDL_app";
    XClassHint hint{name, windowClass};
    XSetClassHint(display, w, &hint);
    XMapWindow(display, w);
    XSync(display, False);
  }
  usleep(useconds_t(atoi(env("STANDIN_LIFE_MS", "300"))) * 1000);
  if (display) XCloseDisplay(display);
  return atoi(env("STANDIN_EXIT", "0"));
}
