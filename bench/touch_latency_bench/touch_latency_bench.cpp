// Click-to-phone latency: the client mirrors a simulated phone (an Xvfb
// display captured by tavrinmirror, driven by tavrininput's X11 backend) in
// its own window on a second Xvfb display. Left-button presses are injected
// with XTest into the client's display at random moments; for each, the time
// until the phone display's pointer shows button 1 down is measured by
// polling. Prints the median and the 95th percentile. For comparison it first
// measures the phone side alone: the same presses sent straight through the
// input helper library to the input daemon, without the client.
//
//   build/bench/touch_latency_bench/touch_latency_bench [clicks]
//
// Uses the fixed phone ports 2539, 2541 and 12347: run it when no phone
// programs or tests are running.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "inputhelper/InputHelperApi.h"
#include "platform/x11/X11Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono;
using Clock = steady_clock;

namespace {

const std::string BIN = TAVRIN_BIN_DIR;

bool buttonDown(Display* phone) {
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask = 0;
  XQueryPointer(phone, DefaultRootWindow(phone), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return (mask & Button1Mask) != 0;
}

// Polls until the phone's button 1 is in the wanted state; the time it took,
// or a negative duration after the time-out.
duration<double, std::milli> waitButton(Display* phone, bool down, Clock::time_point since) {
  const auto deadline = since + 2s;
  while (Clock::now() < deadline) {
    if (buttonDown(phone) == down) return Clock::now() - since;
    std::this_thread::sleep_for(50us);
  }
  return duration<double, std::milli>(-1);
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
  return values[index];
}

int fail(const char* what) {
  std::fprintf(stderr, "touch_latency_bench: %s\n", what);
  return 1;
}

void printLatencies(const char* what, const std::vector<double>& latencies, int lost) {
  std::printf("%-27s: %zu clicks (lost %d), median %.2f ms, p95 %.2f ms, min %.2f ms, max %.2f ms\n", what,
              latencies.size(), lost, percentile(latencies, 0.5), percentile(latencies, 0.95),
              percentile(latencies, 0.0), percentile(latencies, 1.0));
}

// Presses and releases sent straight to the input daemon through the input
// helper library, as the client sends them; the device is released at the
// end, which ends the daemon.
bool measureHelperPath(Display* phone, int clicks, std::vector<double>& latencies, int& lost) {
  void* library = dlopen((BIN + "/" + INPUT_HELPER_LIBRARY).c_str(), RTLD_NOW);
  auto create = library ? reinterpret_cast<DllCreateObjectFn>(dlsym(library, "DllCreateObject")) : nullptr;
  IADBManager* manager = nullptr;
  if (!create || create(&IID_IADBManager, reinterpret_cast<void**>(&manager), 0) != S_OK) return false;
  IADBDevice* device = nullptr;
  HRESULT hr = manager->ConnectDevice("127.0.0.1", 12347, &device);
  manager->Release();
  if (hr != S_OK) return false;
  std::mt19937 random(54321);
  std::uniform_int_distribution<int> pauseUs(0, 40000);
  for (int i = 0; i < clicks; ++i) {
    std::this_thread::sleep_for(microseconds(pauseUs(random)));
    tagID_POINTW point{514, uint32_t(100 + i % 2 * 300), uint32_t(300 + i % 3 * 200)};
    auto start = Clock::now();
    device->MultiTouchPoints(1, &point, MULTI_TOUCH_MOVE);
    auto pressed = waitButton(phone, true, start);
    int32_t id = 514, x = int32_t(point.x), y = int32_t(point.y);
    device->MultiTouch(1, &id, &x, &y, MULTI_TOUCH_RELEASE);
    bool released = waitButton(phone, false, Clock::now()).count() >= 0;
    if (pressed.count() < 0 || !released) ++lost;
    else latencies.push_back(pressed.count());
  }
  device->Release();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int clicks = argc > 1 ? std::atoi(argv[1]) : 200;
  TempDir phoneDir, logs;
  Xvfb phoneScreen(720, 1280), desktop(1280, 1024);
  if (!phoneScreen.ok() || !desktop.ok()) return fail("Xvfb did not start");
  if (isListening(2539) || isListening(12347)) return fail("phone ports 2539/12347 are busy");

  const std::map<std::string, std::string> phoneEnv = {{"DISPLAY", phoneScreen.display()},
                                                      {"TAVRIN_CAPTURE", "x11"},
                                                      {"TAVRIN_INPUT_BACKEND", "x11"},
                                                      {"TAVRIN_PHONE_DIR", phoneDir.path()}};
  ChildProcess mirror, input, client;
  if (!mirror.start({BIN + "/tavrinmirror", "--size", "720x1280"}, phoneEnv) ||
      mirror.readLine(5s) != "TOKEN-SUCCESS")
    return fail("capture server did not start");

  Display* phone = XOpenDisplay(phoneScreen.display().c_str());
  if (!phone) return fail("cannot open the phone's X display");
  std::vector<double> helperLatencies;
  int helperLost = 0;
  {
    // The daemon serves one client and then ends.
    ChildProcess helperDaemon;
    if (!helperDaemon.start({BIN + "/tavrininput", "12347"}, phoneEnv) || helperDaemon.readLine(5s) != "TOKEN-SUCCESS" ||
        !waitListening(12347, 5s))
      return fail("input daemon did not start");
    if (!measureHelperPath(phone, clicks, helperLatencies, helperLost) || helperLatencies.empty())
      return fail("the input helper path did not work");
    helperDaemon.wait(5s);
  }

  if (!input.start({BIN + "/tavrininput", "12347"}, phoneEnv) || input.readLine(5s) != "TOKEN-SUCCESS")
    return fail("input daemon did not start");
  if (!waitListening(2539, 5s) || !waitListening(12347, 5s)) return fail("phone ports not listening");

  client.start({BIN + "/TavrinMirrorClient", "127.0.0.1", "2539", "12347", "0", "720", "1280", "0", "720", "1280"},
               {{"DISPLAY", desktop.display()}, {"XDG_RUNTIME_DIR", logs.path()}, {"TAVRIN_LOG_DIR", logs.path()}});
  X11Display windows(desktop.display());
  unsigned long window = 0;
  for (int i = 0; i < 200 && !window; ++i) {
    auto found = windows.findWindows("Tavrin", "SDL_app");
    if (!found.empty()) window = found.front();
    else std::this_thread::sleep_for(50ms);
  }
  if (!window) return fail("no client window");
  // Past the warm-up tap, with pictures flowing.
  std::this_thread::sleep_for(2s);
  X11Display::Geometry g;
  auto now = windows.findWindows("Tavrin", "SDL_app");
  if (now.empty() || !windows.geometry(now.front(), g)) return fail("client window has no geometry");

  Display* desk = XOpenDisplay(desktop.display().c_str());
  if (!desk) return fail("cannot open the client's X display");

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pauseUs(0, 40000);
  std::vector<double> latencies;
  int lost = 0;
  for (int i = 0; i < clicks; ++i) {
    // Points inside the video, left of the side bar, far enough apart that
    // no two presses in a row count as a double click.
    XTestFakeMotionEvent(desk, -1, g.x + g.width * (2 + i % 2 * 4) / 10, g.y + g.height * (3 + i % 3 * 2) / 10,
                         CurrentTime);
    XSync(desk, False);
    std::this_thread::sleep_for(microseconds(pauseUs(random)));
    XTestFakeButtonEvent(desk, 1, True, CurrentTime);
    XSync(desk, False);
    auto pressed = waitButton(phone, true, Clock::now());
    XTestFakeButtonEvent(desk, 1, False, CurrentTime);
    XSync(desk, False);
    bool released = waitButton(phone, false, Clock::now()).count() >= 0;
    if (std::getenv("TOUCH_BENCH_VERBOSE")) std::fprintf(stderr, "click %d: %.2f ms%s\n", i, pressed.count(), released ? "" : " (release lost)");
    if (pressed.count() < 0 || !released) ++lost;
    else latencies.push_back(pressed.count());
    if (lost == 3 && latencies.empty()) break;  // nothing gets through: no use waiting out every click
  }
  XCloseDisplay(desk);
  XCloseDisplay(phone);
  auto last = windows.findWindows("Tavrin", "SDL_app");
  if (!last.empty()) windows.closeWindow(last.front());
  auto status = client.wait(10s);

  if (latencies.empty()) {
    std::fprintf(stderr, "client log:\n%s", readFile(logs.file("TavrinMirrorClient.log")).c_str());
    return fail("no click reached the phone");
  }
  printLatencies("helper to phone button down", helperLatencies, helperLost);
  printLatencies("click to phone button down", latencies, lost);
  std::printf("client exit status         : %d\n", status.value_or(-1));
  return 0;
}
