// How long a mirroring window takes to show the phone again after its cable
// is plugged back: `tavrin` mirroring a simulated phone on a private adb
// server, the phone's transport taken away (its programs ended) and given
// back DROPS times; from the moment the adb server lists the phone again to
// the first picture the client shows. Needs root (the phone's namespaces)
// and the phone ports 2539/2541/9191/12347 free.
//
//   reconnect_bench [DROPS [SCREENSHOT_DIR]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher/tests/ReconnectRig.h"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  const int drops = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const std::string shots = argc > 2 ? argv[2] : "";
  tavrin::test::ReconnectRig rig;
  if (!rig.ok()) {
    fprintf(stderr, "reconnect_bench: %s\n", rig.skipReason().c_str());
    return 2;
  }
  if (!rig.start()) {
    fprintf(stderr, "reconnect_bench: tavrin did not show the phone%s\n%s%s",
            rig.windowTooSlow() ? " (the client's window was slower than the launcher waits)" : "", rig.output().c_str(),
                    rig.clientLog().c_str());
    return 1;
  }
  if (!shots.empty()) rig.screenshot(shots + "/1-mirroring.png");
  std::vector<double> ms;
  for (int i = 0; i < drops; ++i) {
    if (!rig.unplug()) {
      fprintf(stderr, "reconnect_bench: the phone could not be unplugged\n");
      return 1;
    }
    // A cable stays out a little while.
    std::this_thread::sleep_for(1s);
    if (i == 0 && !shots.empty()) rig.screenshot(shots + "/2-waiting.png");
    auto back = rig.plug();
    auto fresh = rig.waitFreshPicture(back, 30s);
    if (!fresh) {
      fprintf(stderr, "reconnect_bench: no picture within 30 s of return %d\n%s%s", i + 1, rig.output().c_str(),
              rig.clientLog().c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(*fresh - back).count());
    printf("return %2d: first fresh picture after %.0f ms\n", i + 1, ms.back());
    fflush(stdout);
    // Pictures flow for a while before the next drop.
    std::this_thread::sleep_for(1s);
    if (i == 0 && !shots.empty()) rig.screenshot(shots + "/3-back.png");
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  const size_t n = sorted.size();
  const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
  printf("%zu reconnections: median %.0f ms, longest %.0f ms\n", n, median, sorted.back());
  rig.closeClientWindow();
  auto status = rig.waitTavrin(30s);
  printf("tavrin exit status %d\n", status ? *status : -1);
  if (getenv("RECONNECT_BENCH_VERBOSE")) printf("%s%s", rig.output().c_str(), rig.clientLog().c_str());
  return status && *status == 0 ? 0 : 1;
}
