// Whole client sessions under a private Xvfb, against a phone stand-in on the
// fixed ports that serves an ffmpeg-made stream of a still red picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "client/report/tests/ReportServer.h"
#include "platform/x11/X11Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const std::string CLIENT = std::string(TAVRIN_BIN_DIR) + "/TavrinMirrorClient";
const std::vector<std::string> USB_ARGS = {"127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "720", "1280"};

// The 9 bytes the capture server sends after each picture: a delimiter and
// zeros, so the last picture completes at once.
const std::string PICTURE_END("\x00\x00\x00\x01\x09\xF0\x00\x00\x00", 9);

std::string makeStillStream(const TempDir& dir) {
  std::string path = dir.file("still.h264");
  std::string out;
  auto status = runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=720x1280:r=30",
                            "-frames:v", "10", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                            "-pix_fmt", "yuv420p", "-f", "h264", path},
                           &out, 60s);
  if (status != 0) return {};
  return readFile(path) + PICTURE_END;
}

// The phone's two ports: video on 2539 (the stream, then silence or a close)
// and the event channel on 2541. Accepts every client that comes.
class PhoneStandIn {
 public:
  PhoneStandIn(std::string stream, bool closeVideo) : stream_(std::move(stream)), closeVideo_(closeVideo) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PhoneStandIn() {
    stop_ = true;
    thread_.join();
    for (int fd : open_) close(fd);
  }
  bool ok() const { return video_.ok() && events_.ok(); }
  int eventConnections() const { return eventCount_; }
  void sendEvent(const std::string& bytes) {
    std::lock_guard lock(m_);
    if (lastEvent_ >= 0) sendAll(lastEvent_, bytes.data(), bytes.size());
  }

 private:
  void serve() {
    while (!stop_) {
      int v = video_.accept(50ms);
      if (v >= 0) {
        sendAll(v, stream_.data(), stream_.size());
        if (closeVideo_) close(v);
        else open_.push_back(v);
      }
      int e = events_.accept(50ms);
      if (e >= 0) {
        std::lock_guard lock(m_);
        open_.push_back(e);
        lastEvent_ = e;
        ++eventCount_;
      }
    }
  }
  Listener video_{2539};
  Listener events_{2541};
  std::string stream_;
  bool closeVideo_;
  std::atomic<bool> stop_{false};
  std::atomic<int> eventCount_{0};
  std::mutex m_;
  int lastEvent_ = -1;
  std::vector<int> open_;
  std::thread thread_;
};

std::string rotationMessage(uint8_t rotation) { return std::string("\x09\0\0\0\x01\0\0\0", 8) + char(rotation); }

struct Session : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(xvfb.ok());
    stream = makeStillStream(dir);
    ASSERT_FALSE(stream.empty());
  }
  std::map<std::string, std::string> env() const {
    return {{"DISPLAY", xvfb.display()},
            {"XDG_RUNTIME_DIR", runtime.path()},
            {"TAVRIN_LOG_DIR", dir.path()},
            {"TAVRIN_STATS_SERVER", statsServer}};
  }
  bool startClient(ChildProcess& client) {
    std::vector<std::string> argv{CLIENT};
    argv.insert(argv.end(), USB_ARGS.begin(), USB_ARGS.end());
    return client.start(argv, env());
  }
  // The client's window, once it shows.
  unsigned long waitWindow(X11Display& x, std::chrono::milliseconds t = 15s) {
    auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = x.findWindows("Tavrin", "SDL_app");
      if (!found.empty()) return found.front();
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }
  template <typename Pred>
  bool waitUntil(Pred pred, std::chrono::milliseconds t = 10s) {
    auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The run result in the one report the client posted; -1 when there is none.
  int32_t reportedRunResult() {
    auto requests = reports.requests();
    DecodedReport d;
    if (requests.size() != 1 || !decodeReport(requests[0].body, d) || !d.crcOk || d.items.empty() ||
        d.items[0].data.size() != 4)
      return -1;
    int32_t result;
    memcpy(&result, d.items[0].data.data(), 4);
    return result;
  }

  Xvfb xvfb;
  TempDir dir, runtime;
  std::string stream;
  ReportServer reports;
  std::string statsServer = reports.address();
};

bool isRed(uint32_t p) { return (p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) < 60; }
bool isBlack(uint32_t p) { return (p >> 16 & 0xFF) < 30 && (p >> 8 & 0xFF) < 30 && (p & 0xFF) < 30; }

// Samples the window: the middle of the video area (left part) and the side
// bar's strip at the right edge (portrait) or bottom edge (landscape).
struct Look {
  bool videoRed = false, sideBlack = false;
  int width = 0, height = 0;
};

Look look(X11Display& x) {
  Look l;
  auto found = x.findWindows("Tavrin", "SDL_app");
  if (found.size() != 1) return l;
  auto px = x.capture(found.front(), l.width, l.height);
  if (px.empty()) return l;
  auto at = [&](int fx, int fy) { return px[size_t(fy) * l.width + fx]; };
  bool portrait = l.height > l.width;
  l.videoRed = portrait ? isRed(at(l.width * 45 / 100, l.height / 2)) : isRed(at(l.width * 45 / 100, l.height / 2));
  // The side bar takes the last 66/786 of the long canvas side... of the short one.
  l.sideBlack = portrait ? isBlack(at(l.width - 3, l.height / 2)) : isBlack(at(l.width / 2, l.height - 3));
  return l;
}

}  // namespace

TEST_F(Session, MirrorsRotatesAndClosesCleanly) {
  PhoneStandIn phone(stream, false);
  ASSERT_TRUE(phone.ok());
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);
  Look l;
  ASSERT_TRUE(waitUntil([&] { l = look(x); return l.videoRed && l.sideBlack && l.height > l.width; }))
      << l.width << "x" << l.height;
  // Desktop 1024 high: 824 high, 506 wide (video plus side bar).
  EXPECT_EQ(l.width, 506);
  EXPECT_EQ(l.height, 824);

  ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() == 1; }));
  phone.sendEvent(std::string("\x08\0\0\0\x01\0\0\0", 8));  // no payload: nothing happens
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(look(x).width, 506);
  phone.sendEvent(rotationMessage(1));
  ASSERT_TRUE(waitUntil([&] { l = look(x); return l.width == 824 && l.height == 506; }))
      << l.width << "x" << l.height;
  ASSERT_TRUE(waitUntil([&] { l = look(x); return l.videoRed && l.sideBlack; }));

  x.closeWindow(waitWindow(x));
  EXPECT_EQ(client.wait(10s), 0);
  EXPECT_EQ(reportedRunResult(), 2);
}

TEST_F(Session, LostVideoKeepsTheWindowAndEndsWithMinusOne) {
  PhoneStandIn phone(stream, true);
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);
  ASSERT_TRUE(waitUntil([&] { return look(x).videoRed; }));
  unsigned long w = waitWindow(x);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(client.running());
  // The notice is drawn in white over the lower half of the picture.
  int width = 0, height = 0;
  auto px = x.capture(w, width, height);
  bool white = false;
  for (int y = height / 2; y < height && !white; ++y)
    for (int xx = 0; xx < width * 9 / 10; ++xx)
      if ((px[size_t(y) * width + xx] & 0xF0F0F0) == 0xF0F0F0) { white = true; break; }
  EXPECT_TRUE(white);
  x.closeWindow(w);
  EXPECT_EQ(client.wait(10s), 255);
  EXPECT_EQ(reportedRunResult(), 1);
}

TEST_F(Session, NoVideoServerEndsWithMinusOne) {
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  EXPECT_EQ(client.wait(10s), 255);
  EXPECT_NE(readFile(dir.file("TavrinMirrorClient.log")).find("video"), std::string::npos);
  EXPECT_EQ(reportedRunResult(), 1);
}

TEST_F(Session, StatisticsServerDownChangesNothing) {
  statsServer = "127.0.0.1:" + std::to_string(freePort());
  PhoneStandIn phone(stream, false);
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_TRUE(waitUntil([&] { return look(x).videoRed; }));
  x.closeWindow(waitWindow(x));
  auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(client.wait(10s), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 3s);
}

TEST_F(Session, SecondClientEndsTheFirstAndCarriesOn) {
  PhoneStandIn phone(stream, false);
  ChildProcess first, second;
  ASSERT_TRUE(startClient(first));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);
  // The first one is mirroring (both channels up) before the second comes.
  ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() == 1; }));
  ASSERT_TRUE(startClient(second));
  EXPECT_EQ(first.wait(10s), 0);
  ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return look(x).videoRed; }));
  EXPECT_TRUE(second.running());
  x.closeWindow(waitWindow(x));
  EXPECT_EQ(second.wait(10s), 0);
}

// A crash during a session: the client hands itself to CrashReporter, which
// leaves a dump next to the program; the client then ends as a failed run.
// SIGTRAP belongs to debuggers, and without the writer the signal does what
// it would have done anyway.
TEST_F(Session, CrashesAreHandedToTheWriter) {
  const struct {
    const char* name;
    int sig;
    bool writer;
    int status;
    bool dump;
  } cases[] = {
      {"SIGSEGV", SIGSEGV, true, 255, true},
      {"SIGTRAP", SIGTRAP, true, 128 + SIGTRAP, false},
      {"SIGSEGV, no writer", SIGSEGV, false, 128 + SIGSEGV, false},
  };
  PhoneStandIn phone(stream, false);
  ASSERT_TRUE(phone.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The program's folder: everything the client finds next to itself,
    // with or without the writer, and room for the dump.
    TempDir home;
    for (const char* name : {"Data", "KeyMaps", "libtavrininputhelper.so", "CrashReporter"}) {
      if (std::string(name) == "CrashReporter" && !c.writer) continue;
      std::string target = std::string(TAVRIN_BIN_DIR) + "/" + name;
      symlink(target.c_str(), home.file(name).c_str());
    }
    auto environment = env();
    environment["TAVRIN_HOME"] = home.path();
    std::vector<std::string> argv{CLIENT};
    argv.insert(argv.end(), USB_ARGS.begin(), USB_ARGS.end());
    ChildProcess client;
    ASSERT_TRUE(client.start(argv, environment));
    X11Display x(xvfb.display());
    ASSERT_NE(waitWindow(x), 0u);
    ASSERT_TRUE(waitUntil([&] { return look(x).videoRed; }));

    client.signal(c.sig);
    // Where the X server has the fonts for it, the writer's message box
    // shows and holds the crashed client until a user closes it.
    std::optional<int> status;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(status = client.wait(100ms)) && std::chrono::steady_clock::now() < deadline)
      for (unsigned long box : x.findWindows("Crash", "")) x.closeWindow(box);
    EXPECT_EQ(status, c.status);
    const std::string dump = home.file("TavrinDump.dmp");
    EXPECT_EQ(access(dump.c_str(), F_OK) == 0, c.dump);
    if (c.dump) {
      std::string out;
      EXPECT_EQ(runCommand({"gdb", "-batch", "-nx", "-ex", "info threads", CLIENT, dump}, &out, 60s), 0);
      EXPECT_NE(out.find("Program terminated with signal SIGSEGV"), std::string::npos) << out;
      EXPECT_NE(out.find("* 1 "), std::string::npos) << out;
    }
    // The window is gone with the process before the next run.
    ASSERT_TRUE(waitUntil([&] { return x.findWindows("Tavrin", "SDL_app").empty(); }));
  }
}
