// A client that could not run for a second (SIGSTOP, then SIGCONT) while the
// phone kept sending 60 pictures a second: once it runs again, the pictures it
// shows must soon be fresh again instead of staying a second late for good.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <thread>

#include "platform/x11/X11Window.h"
#include "tests/support/AnnexB.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The phone: video at 60 pictures a second on a fixed schedule (a blocked
// send is made up for at once), the stream repeated; the event channel silent.
class PacedPhone {
 public:
  explicit PacedPhone(std::vector<std::string> units) : units_(std::move(units)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PacedPhone() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return video_.ok() && events_.ok(); }

 private:
  void serve() {
    int v = -1, e = -1;
    auto deadline = steady_clock::now() + 20s;
    while (!stop_ && v < 0 && steady_clock::now() < deadline) v = video_.accept(50ms);
    while (!stop_ && e < 0 && steady_clock::now() < deadline) e = events_.accept(50ms);
    auto next = steady_clock::now();
    for (size_t i = 0; !stop_ && v >= 0; i = (i + 1) % units_.size()) {
      std::this_thread::sleep_until(next);
      next += microseconds(16667);
      if (!sendAll(v, units_[i].data(), units_[i].size())) break;
    }
    if (v >= 0) ::close(v);
    if (e >= 0) ::close(e);
  }
  std::vector<std::string> units_;
  Listener video_{2539};
  Listener events_{2541};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Shown {
  long long atMs;
  long long waitUs;
};

std::vector<Shown> readWaits(const std::string& path) {
  std::vector<Shown> all;
  std::istringstream in(readFile(path));
  Shown s;
  while (in >> s.atMs >> s.waitUs) all.push_back(s);
  return all;
}

long long nowMs() { return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count(); }

}  // namespace

TEST(Stall, PicturesAreFreshAgainASecondAfterTheClientResumes) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  TempDir dir, runtime;
  std::string file = dir.file("stream.h264");
  ASSERT_EQ(runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=360x640:r=60", "-t",
                        "4", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
                        "-x264-params", "aud=1", "-f", "h264", file},
                       nullptr, 60s),
            0);
  auto units = splitAtDelimiters(readFile(file));
  ASSERT_GE(units.size(), 200u);
  PacedPhone phone(units);
  ASSERT_TRUE(phone.ok());

  ChildProcess client;
  ASSERT_TRUE(client.start({std::string(TAVRIN_BIN_DIR) + "/TavrinMirrorClient", "127.0.0.1", "2539", "12347", "0",
                            "1080", "1920", "0", "720", "1280"},
                           {{"DISPLAY", xvfb.display()},
                            {"XDG_RUNTIME_DIR", runtime.path()},
                            {"TAVRIN_LOG_DIR", dir.path()}}));
  std::string waits = dir.file("TavrinMirrorClient.waits");
  auto deadline = steady_clock::now() + 15s;
  while (readWaits(waits).size() < 30 && steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_GE(readWaits(waits).size(), 30u) << "the client shows no pictures";
  std::this_thread::sleep_for(500ms);

  client.signal(SIGSTOP);
  std::this_thread::sleep_for(1s);
  client.signal(SIGCONT);
  long long resumed = nowMs();
  std::this_thread::sleep_for(2s);

  X11Display x(xvfb.display());
  auto found = x.findWindows("Tavrin", "SDL_app");
  ASSERT_FALSE(found.empty());
  x.closeWindow(found.front());
  EXPECT_EQ(client.wait(10s), 0);

  // Waits of the pictures shown in the first second after resuming, and in the second one.
  std::vector<long long> catchUp, later;
  for (const auto& s : readWaits(waits)) {
    if (s.atMs >= resumed && s.atMs < resumed + 1000) catchUp.push_back(s.waitUs);
    else if (s.atMs >= resumed + 1000 && s.atMs < resumed + 2000) later.push_back(s.waitUs);
  }
  std::sort(catchUp.begin(), catchUp.end());
  std::sort(later.begin(), later.end());
  auto ms = [](const std::vector<long long>& v, double q) { return v.empty() ? -1.0 : v[size_t(q * (v.size() - 1))] / 1000.0; };
  std::printf("after resuming, 0-1 s: %zu pictures shown, wait median %.1f ms, 90%% %.1f ms, longest %.1f ms\n",
              catchUp.size(), ms(catchUp, 0.5), ms(catchUp, 0.9), ms(catchUp, 1.0));
  std::printf("after resuming, 1-2 s: %zu pictures shown, wait median %.1f ms, 90%% %.1f ms, longest %.1f ms\n",
              later.size(), ms(later, 0.5), ms(later, 0.9), ms(later, 1.0));
  ASSERT_GE(later.size(), 10u);  // enough to judge, even on a busy machine
  // A picture waits longer only when nothing newer came; a busy machine can
  // starve the whole client now and then, so one late picture in ten is let be.
  EXPECT_LT(ms(later, 0.9), 50.0);

  std::string log = readFile(dir.file("TavrinMirrorClient.log"));
  size_t line = log.rfind("session:");
  ASSERT_NE(line, std::string::npos) << log;
  std::printf("%s", log.substr(line).c_str());
  unsigned long long stale = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("dropped by a full queue, ", line), "dropped by a full queue, %llu", &stale), 1);
  EXPECT_GT(stale, 0u);
}
