// The client against what a user would run instead: one 720x1280, 60 fps
// stream, served from a file over loopback at 60 pictures a second, mirrored
// first by TavrinMirrorClient and then by
//   ffplay -fflags nobuffer -flags low_delay -framedrop
// in a window of the client's size, under the same private Xvfb (1920x1080),
// twice: as it comes, and on SDL's software renderer through X shared memory
// (SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0), the path the
// client takes without a GPU. Prints each one's CPU seconds per second, peak
// memory and pictures shown, and the client's CPU and memory ratios.
//
//   build/bench/client_vs_ffplay_bench [seconds [client program]]
//
// Then each one gets nothing for three seconds, as from a phone whose screen
// stands still (the capture server sends only changes), and its CPU use in
// that time is printed too. A client program other than build/bin's (an older
// build, for a before/after comparison) runs with build/bin as its home.
//
// The phone's input daemon (its test build, over a stand-in touch panel)
// listens on 12347 as on a phone: without it the client's start waits about
// a second for it, and the pictures of that second wait unshown.
//
// Uses the fixed phone ports 2539, 2541 and 12347: run it when no phone
// programs or tests are running.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "phone/input/tests/StandInNodes.h"
#include "platform/x11/X11Window.h"
#include "tests/support/AnnexB.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessStats.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono;

namespace {

// Serves the units at 60 a second to the first connection on `video`, from
// the moment it connects until paused; the
// event channel (when given) is accepted and left silent.
class PacedServer {
 public:
  PacedServer(const std::vector<std::string>& units, Listener& video, Listener* events) {
    thread_ = std::thread([&, events] {
      int v = video.accept(30s);
      int e = events ? events->accept(10s) : -1;
      auto next = steady_clock::now();
      // The stream repeats, so a player that probes long still gets its share.
      for (size_t i = 0; !stop_ && !pause_ && v >= 0; i = (i + 1) % units.size()) {
        std::this_thread::sleep_until(next);
        next += microseconds(16667);
        if (!sendAll(v, units[i].data(), units[i].size())) break;
        ++sent_;
      }
      while (!stop_) std::this_thread::sleep_for(10ms);
      if (v >= 0) ::close(v);
      if (e >= 0) ::close(e);
    });
  }
  ~PacedServer() {
    stop_ = true;
    thread_.join();
  }
  void pause() { pause_ = true; }
  int sent() const { return sent_; }

 private:
  std::atomic<bool> stop_{false}, pause_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

struct Run {
  double cpu = 0;   // CPU seconds per second
  double idleCpu = 0;  // the same while nothing arrives
  double peakMiB = 0;
  int sent = 0;
  long shown = -1;
  std::string note;
  int status = 0;
};

unsigned long waitWindow(X11Display& x, const std::string& title, const std::string& cls) {
  for (int i = 0; i < 300; ++i) {
    auto found = x.findWindows(title, cls);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// Waits while keeping the child's output pipe drained into `output`.
void idle(ChildProcess& p, milliseconds time, std::string& output) {
  auto end = steady_clock::now() + time;
  while (steady_clock::now() < end) {
    std::string got = p.readAll(duration_cast<milliseconds>(end - steady_clock::now()));
    if (got.empty()) std::this_thread::sleep_for(10ms);  // the pipe closed early
    output += got;
  }
}

// Waits until `ready` shows in the output (when given), then a second more
// for the pictures to flow, then measures for `seconds`.
void measure(ChildProcess& p, int seconds, Run& run, std::string& output, const char* ready = nullptr) {
  auto until = steady_clock::now() + 30s;
  while (ready && output.find(ready) == std::string::npos && steady_clock::now() < until) idle(p, 100ms, output);
  idle(p, 1s, output);
  double cpu0 = processCpuSeconds(p.pid());
  auto t0 = steady_clock::now();
  idle(p, seconds * 1000ms, output);
  double cpu1 = processCpuSeconds(p.pid());
  run.cpu = (cpu1 - cpu0) / duration<double>(steady_clock::now() - t0).count();
  run.peakMiB = double(peakResidentKiB(p.pid())) / 1024.0;
}

// CPU seconds per second over three seconds in which nothing arrives.
double idleCpu(ChildProcess& p, std::string& output) {
  double cpu0 = processCpuSeconds(p.pid());
  auto t0 = steady_clock::now();
  idle(p, 3s, output);
  return (processCpuSeconds(p.pid()) - cpu0) / duration<double>(steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::string clientProgram = argc > 2 ? argv[2] : std::string(TAVRIN_BIN_DIR) + "/TavrinMirrorClient";
  TempDir dir;
  std::string file = dir.file("stream.h264");
  std::string out;
  auto made = runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=720x1280:r=60", "-t",
                          std::to_string(seconds + 3), "-c:v", "libx264", "-preset", "ultrafast", "-tune",
                          "zerolatency", "-b:v", "4500k", "-pix_fmt", "yuv420p", "-x264-params", "aud=1", "-f",
                          "h264", file},
                         &out, minutes(5));
  if (made != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", out.c_str());
    return 1;
  }
  auto units = splitAtDelimiters(readFile(file));

  Xvfb xvfb(1920, 1080);
  if (!xvfb.ok()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  X11Display x(xvfb.display());

  // The client.
  Run client;
  int width = 0, height = 0;
  {
    Listener video(2539), events(2541);
    if (!video.ok() || !events.ok()) {
      std::fprintf(stderr, "ports 2539/2541 are busy\n");
      return 1;
    }
    PacedServer server(units, video, &events);
    TempDir nodes;
    StandInNode panel;
    panel.types = {EV_SYN, EV_KEY, EV_ABS};
    panel.absAxes = {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y};
    panel.keys = {BTN_TOUCH};
    panel.ranges = {{ABS_X, {0, 0}}, {ABS_Y, {0, 0}}, {ABS_MT_POSITION_X, {0, 1079}}, {ABS_MT_POSITION_Y, {0, 1919}}};
    StandInNodes::writeCaps(nodes.file("event1"), panel);
    ChildProcess input;
    if (!input.start({TAVRIN_TEST_BIN_DIR "/input_daemon_testbuild", "12347"},
                     {{"TAVRIN_INPUT_DIR", nodes.path()}, {"TAVRIN_INPUT_BACKEND", ""}}) ||
        input.readLine(5s) != "TOKEN-SUCCESS") {
      std::fprintf(stderr, "the input daemon did not start (port 12347 busy?)\n");
      return 1;
    }
    ChildProcess p;
    p.start({clientProgram, "127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "720", "1280"},
            {{"DISPLAY", xvfb.display()},
             {"TAVRIN_LOG_DIR", dir.path()},
             {"XDG_RUNTIME_DIR", dir.path()},
             {"TAVRIN_HOME", TAVRIN_BIN_DIR}});
    if (!waitWindow(x, "Tavrin", "SDL_app")) {
      std::fprintf(stderr, "no client window\n");
      return 1;
    }
    std::string output;
    measure(p, seconds, client, output);
    // SDL recreates its window for a GL renderer: take the one there now.
    auto now = x.findWindows("Tavrin", "SDL_app");
    X11Display::Geometry g;
    if (!now.empty() && x.geometry(now.front(), g)) {
      width = g.width;
      height = g.height;
    }
    server.pause();
    idle(p, 500ms, output);
    client.idleCpu = idleCpu(p, output);
    client.sent = server.sent();
    now = x.findWindows("Tavrin", "SDL_app");
    if (!now.empty()) x.closeWindow(now.front());
    client.status = p.wait(10s).value_or(-1);
    std::string log = readFile(dir.file("TavrinMirrorClient.log"));
    size_t line = log.rfind("session:");
    if (line != std::string::npos) {
      client.note = log.substr(line, log.find('\n', line) - line);
      size_t at = log.find("decoded, ", line);
      if (at != std::string::npos) client.shown = std::atol(log.c_str() + at + 9);
    }
  }

  // ffplay, in a window of the same size: as it comes (OpenGL where there
  // is one, llvmpipe here) and on the drawing path the client picks without
  // a GPU, SDL's software renderer through X shared memory.
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "the client window's size is unknown\n");
    return 1;
  }
  auto runFfplay = [&](const std::map<std::string, std::string>& drawing, Run& ffplay) {
    Listener video;
    PacedServer server(units, video, nullptr);
    ChildProcess p;
    std::map<std::string, std::string> env{{"DISPLAY", xvfb.display()}, {"SDL_AUDIODRIVER", "dummy"}};
    env.insert(drawing.begin(), drawing.end());
    p.start({"ffplay", "-hide_banner", "-an", "-fflags", "nobuffer", "-flags", "low_delay", "-framedrop", "-f", "h264",
             "-x", std::to_string(width), "-y", std::to_string(height), "-window_title", "ffplay-bench",
             "tcp://127.0.0.1:" + std::to_string(video.port())},
            env);
    if (!waitWindow(x, "ffplay-bench", "")) {
      std::fprintf(stderr, "no ffplay window: %s\n", p.readAll(1s).c_str());
      return false;
    }
    std::string err;
    // ffplay probes the stream for a while before it plays; its status line
    // (with the queue sizes) starts once it does.
    measure(p, seconds, ffplay, err, "vq=");
    server.pause();
    idle(p, 500ms, err);
    ffplay.idleCpu = idleCpu(p, err);
    ffplay.sent = server.sent();
    p.signal(SIGTERM);
    err += p.readAll(5s);
    p.wait(5s);
    // The status line is rewritten with \r; the last one counts the frames it dropped.
    size_t fd = err.rfind("fd=");
    if (fd != std::string::npos) {
      long dropped = std::atol(err.c_str() + fd + 3);
      ffplay.shown = ffplay.sent - dropped;
      ffplay.note = "ffplay dropped " + std::to_string(dropped) + " (fd=)";
    }
    return true;
  };
  Run ffplay, ffplaySoftware;
  if (!runFfplay({}, ffplay)) return 1;
  if (!runFfplay({{"SDL_RENDER_DRIVER", "software"}, {"SDL_FRAMEBUFFER_ACCELERATION", "0"}}, ffplaySoftware))
    return 1;

  std::printf("window %d x %d under Xvfb 1920 x 1080, %d s measured, stream 720 x 1280 at 60 fps\n", width, height,
              seconds);
  std::printf("%-20s %10s %10s %10s %8s %8s %8s\n", "", "CPU s/s", "idle s/s", "peak MiB", "sent", "shown",
              "shown %");
  for (auto [name, r] : {std::pair<const char*, Run*>{"TavrinMirrorClient", &client}, {"ffplay", &ffplay},
                         {"ffplay, software", &ffplaySoftware}})
    std::printf("%-20s %10.3f %10.3f %10.1f %8d %8ld %7.1f%%\n", name, r->cpu, r->idleCpu, r->peakMiB, r->sent,
                r->shown, r->sent > 0 ? 100.0 * double(r->shown) / r->sent : 0.0);
  std::printf("client: %s (exit status %d)\n", client.note.c_str(), client.status);
  std::printf("ffplay: %s\n", ffplay.note.c_str());
  std::printf("ffplay, software: %s\n", ffplaySoftware.note.c_str());
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf("CPU ratio client / ffplay: %.2f\n", ratio(client.cpu, ffplay.cpu));
  std::printf("CPU ratio client / ffplay on the software path: %.2f (target at most 1.0)\n",
              ratio(client.cpu, ffplaySoftware.cpu));
  std::printf("peak memory ratio client / ffplay on the software path: %.2f (target at most 1.0)\n",
              ratio(client.peakMiB, ffplaySoftware.peakMiB));
  return 0;
}
