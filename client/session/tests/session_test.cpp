// Whole client sessions under a private Xvfb, against a phone stand-in on the
// fixed ports that serves an ffmpeg-made stream of a still red picture.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "client/report/tests/ReportServer.h"
#include "common/protocol/EventMessage.h"
#include "common/protocol/PictureEnd.h"
#include "platform/x11/X11Window.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProcessStats.h"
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
const std::string PICTURE_END(std::begin(ACCESS_UNIT_DELIMITER_TRAILER), std::end(ACCESS_UNIT_DELIMITER_TRAILER));

// `source` is a lavfi graph; the default is a still red portrait picture.
std::string makeStillStream(const TempDir& dir, const std::string& source = "color=c=red:s=720x1280:r=30") {
  std::string path = dir.file("still.h264");
  std::string out;
  auto status = runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                            "-frames:v", "10", "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
                            "-pix_fmt", "yuv420p", "-f", "h264", path},
                           &out, 60s);
  if (status != 0) return {};
  return readFile(path) + PICTURE_END;
}


// The phone's two ports: video on 2539 (the stream, then silence or a close)
// and the event channel on 2541. Accepts every client that comes. A feeder,
// when given, writes each video connection in place of the stream, on a
// thread of its own so the event channel is still accepted meanwhile.
class PhoneStandIn {
 public:
  using Feeder = std::function<void(int fd)>;
  PhoneStandIn(std::string stream, bool closeVideo, std::string onEventAccept = {}, Feeder feeder = {})
      : stream_(std::move(stream)), closeVideo_(closeVideo), onEventAccept_(std::move(onEventAccept)),
        feeder_(std::move(feeder)) {
    thread_ = std::thread([this] { serve(); });
  }
  ~PhoneStandIn() {
    stop_ = true;
    thread_.join();
    for (auto& t : feeders_) t.join();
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
        if (feeder_) {
          feeders_.emplace_back([this, v] { feeder_(v); });
          open_.push_back(v);
        } else {
          sendAll(v, stream_.data(), stream_.size());
          if (closeVideo_) close(v);
          else open_.push_back(v);
        }
      }
      int e = events_.accept(50ms);
      if (e >= 0) {
        std::lock_guard lock(m_);
        if (!onEventAccept_.empty()) sendAll(e, onEventAccept_.data(), onEventAccept_.size());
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
  std::string onEventAccept_;
  Feeder feeder_;
  std::atomic<bool> stop_{false};
  std::atomic<int> eventCount_{0};
  std::mutex m_;
  int lastEvent_ = -1;
  std::vector<int> open_;
  std::vector<std::thread> feeders_;
  std::thread thread_;
};


// A port whose accept queue is full: a filler connection waits in it, so the
// SYNs of further connects are dropped and they hang until free() takes the
// filler, after which the next SYN (about a second after the first) is answered.
class BusyPort {
 public:
  explicit BusyPort(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 0) != 0) return;
    filler_ = connectLoopback(port, 1s);
  }
  ~BusyPort() {
    for (int fd : {fd_, filler_, taken_})
      if (fd >= 0) close(fd);
  }
  bool ok() const { return filler_ >= 0; }
  void free() { taken_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1, filler_ = -1, taken_ = -1;
};

std::string rotationBytes(uint8_t rotation) {
  auto m = rotationMessage(rotation);
  return std::string(m.begin(), m.end());
}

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
  // `every`: how often to look (the start-up close tests look every 2 ms,
  // to close the window the moment it shows).
  unsigned long waitWindow(X11Display& x, std::chrono::milliseconds t = 15s,
                           std::chrono::milliseconds every = 50ms) {
    auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
      auto found = x.findWindows("Tavrin", "SDL_app");
      if (!found.empty()) return found.front();
      std::this_thread::sleep_for(every);
    }
    return 0;
  }
  template <typename Pred>
  bool waitUntil(Pred pred, std::chrono::milliseconds t = 10s, std::chrono::milliseconds step = 50ms) {
    auto deadline = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      std::this_thread::sleep_for(step);
    }
    return false;
  }

  // What the client printed and logged, for a failure message.
  std::string told(ChildProcess& client) {
    return client.readAll(1s) + "log:\n" + readFile(dir.file("TavrinMirrorClient.log"));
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

// The crash writer's box (its title in English, or in Chinese as "Crash"),
// which holds the crashed client until someone closes it.
void closeCrashBoxes(X11Display& x) {
  for (const char* title : {"Tavrin crashed", "Crash"})
    for (unsigned long box : x.findWindows(title, "")) x.closeWindow(box);
}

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
  phone.sendEvent(rotationBytes(1));
  ASSERT_TRUE(waitUntil([&] { l = look(x); return l.width == 824 && l.height == 506; }))
      << l.width << "x" << l.height;
  ASSERT_TRUE(waitUntil([&] { l = look(x); return l.videoRed && l.sideBlack; }));

  x.closeWindow(waitWindow(x));
  EXPECT_EQ(client.wait(10s), 0) << told(client);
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
  std::string log = readFile(dir.file("TavrinMirrorClient.log"));
  EXPECT_NE(log.find("video"), std::string::npos);
  EXPECT_NE(log.find(std::strerror(ECONNREFUSED)), std::string::npos) << log;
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
  EXPECT_EQ(client.wait(10s), 0) << told(client);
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
// leaves a dump in the user's state folder; the client then ends as a failed run.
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
    // with or without the writer; the dump goes to the state folder.
    TempDir home, state;
    for (const char* name : {"Data", "KeyMaps", "libtavrininputhelper.so", "CrashReporter"}) {
      if (std::string(name) == "CrashReporter" && !c.writer) continue;
      std::string target = std::string(TAVRIN_BIN_DIR) + "/" + name;
      symlink(target.c_str(), home.file(name).c_str());
    }
    auto environment = env();
    environment["TAVRIN_HOME"] = home.path();
    environment["XDG_STATE_HOME"] = state.path();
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
      closeCrashBoxes(x);
    EXPECT_EQ(status, c.status);
    const std::string dump = state.file("tavrin/TavrinDump.dmp");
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

// A stack overflow on the video reader thread: the thread has an alternate
// signal stack of its own, so the hand-off runs there and the dump shows
// that thread current, with the reader's loop at the bottom of its stack.
TEST_F(Session, ReaderThreadStackOverflowIsHandedOff) {
  PhoneStandIn phone(stream, false);
  ASSERT_TRUE(phone.ok());
  TempDir home, state;
  for (const char* name : {"Data", "KeyMaps", "libtavrininputhelper.so", "CrashReporter"}) {
    std::string target = std::string(TAVRIN_BIN_DIR) + "/" + name;
    symlink(target.c_str(), home.file(name).c_str());
  }
  auto environment = env();
  environment["TAVRIN_HOME"] = home.path();
  environment["XDG_STATE_HOME"] = state.path();
  environment["LD_PRELOAD"] = std::string(TAVRIN_TEST_BIN_DIR) + "/reader_overflow_preload.so";
  environment["TAVRIN_TEST_OVERFLOW_PORT"] = "2539";
  std::vector<std::string> argv{CLIENT};
  argv.insert(argv.end(), USB_ARGS.begin(), USB_ARGS.end());
  ChildProcess client;
  ASSERT_TRUE(client.start(argv, environment));
  X11Display x(xvfb.display());
  std::optional<int> status;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!(status = client.wait(100ms)) && std::chrono::steady_clock::now() < deadline)
    closeCrashBoxes(x);
  ASSERT_EQ(status, 255) << told(client);
  const std::string dump = state.file("tavrin/TavrinDump.dmp");
  ASSERT_EQ(access(dump.c_str(), F_OK), 0);
  std::string out;
  EXPECT_EQ(runCommand({"gdb", "-batch", "-nx", "-ex", "info threads", "-ex", "bt -6", CLIENT, dump}, &out, 60s), 0);
  EXPECT_NE(out.find("Program terminated with signal SIGSEGV"), std::string::npos) << out;
  EXPECT_NE(out.find("* 1 "), std::string::npos) << out;
  EXPECT_NE(out.find("readerLoop"), std::string::npos) << out;
}

// An X server that resets when its last client leaves (a bare Xvfb, without
// the fixture's -noreset), with no other client connected while the client
// starts: the window shows every time. A fresh server each time, as a
// connection made while a server resets is never answered.
TEST_F(Session, WindowShowsOnAServerThatResets) {
  PhoneStandIn phone(stream, false);
  ASSERT_TRUE(phone.ok());
  std::vector<std::string> argv{CLIENT};
  argv.insert(argv.end(), USB_ARGS.begin(), USB_ARGS.end());
  for (int start = 1; start <= 20; ++start) {
    SCOPED_TRACE(start);
    Xvfb resetting(1280, 1024, 24, false);
    ASSERT_TRUE(resetting.ok());
    auto environment = env();
    environment["DISPLAY"] = resetting.display();
    ChildProcess client;
    ASSERT_TRUE(client.start(argv, environment));
    // Connected to the phone: past making its window.
    ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() == start || !client.running(); }, 20s))
        << told(client);
    ASSERT_TRUE(client.running()) << told(client);
    X11Display x(resetting.display());
    unsigned long w = waitWindow(x);
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(waitUntil([&] { return look(x).videoRed; })) << told(client);
    x.closeWindow(w);
    ASSERT_EQ(client.wait(10s), 0) << told(client);
  }
}

namespace {

struct LogicalRect {
  int x, y, w, h;
};

// Bright pixels (a button's glyph) inside a rectangle of the logical canvas.
int brightPixels(const std::vector<uint32_t>& px, int width, int height, int logicalW, int logicalH, LogicalRect r) {
  double sx = double(width) / logicalW, sy = double(height) / logicalH;
  int count = 0;
  for (int y = int(r.y * sy) + 1; y < int((r.y + r.h) * sy) - 1 && y < height; ++y)
    for (int x = int(r.x * sx) + 1; x < int((r.x + r.w) * sx) - 1 && x < width; ++x) {
      uint32_t p = px[size_t(y) * width + x];
      if ((p >> 16 & 0xFF) > 150 && (p >> 8 & 0xFF) > 150 && (p & 0xFF) > 150) ++count;
    }
  return count;
}

// The window as a picture for people to look at.
void saveShot(const std::vector<uint32_t>& px, int width, int height, const std::string& name) {
  std::string path = std::string(TAVRIN_TEST_BIN_DIR) + "/" + name + ".ppm";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (uint32_t p : px) {
    unsigned char rgb[3] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)};
    fwrite(rgb, 1, 3, f);
  }
  fclose(f);
}

}  // namespace

// With an input daemon that knows the Back and Home keys, the window shows the
// side bar and the menu bar, each button's glyph where its layout puts it.
TEST_F(Session, SideBarAndMenuBarInBothOrientations) {
  PhoneStandIn phone(stream, false);
  ASSERT_TRUE(phone.ok());
  ChildProcess input;
  ASSERT_TRUE(input.start({std::string(TAVRIN_BIN_DIR) + "/tavrininput", "12347"},
                          {{"DISPLAY", xvfb.display()}, {"TAVRIN_INPUT_BACKEND", "x11"}}));
  ASSERT_EQ(input.readLine(10s).value_or(""), "TOKEN-SUCCESS");
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);

  struct Orientation {
    const char* name;
    int logicalW, logicalH;
    std::vector<LogicalRect> buttons;  // glyphs expected
    std::vector<LogicalRect> empty;    // bar areas without buttons
  };
  // Canvas 786 x 1345 for a 720 x 1280 video: side bar 66 wide (seven 66 x 66
  // buttons centred from y 409), menu bar 65 high (three 97 x 65 from x 214).
  Orientation portrait{"bars_portrait", 786, 1345, {}, {{720, 0, 66, 400}, {0, 1280, 210, 65}}};
  Orientation landscape{"bars_landscape", 1345, 786, {}, {{0, 720, 400, 66}, {1280, 0, 65, 290}}};
  for (int i : {0, 1, 2, 3, 5, 6}) {
    portrait.buttons.push_back({720, 409 + 66 * i, 66, 66});
    landscape.buttons.push_back({409 + 66 * i, 720, 66, 66});
  }
  for (int i = 0; i < 3; ++i) {
    portrait.buttons.push_back({214 + 97 * i, 1280, 97, 65});
    landscape.buttons.push_back({1280, 295 + 43 * i, 65, 43});
  }

  for (const Orientation* o : {&portrait, &landscape}) {
    SCOPED_TRACE(o->name);
    if (o == &landscape) {
      ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() == 1; }));
      phone.sendEvent(rotationBytes(1));
    }
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    bool shown = waitUntil([&] {
      auto found = x.findWindows("Tavrin", "SDL_app");
      if (found.size() != 1) return false;
      px = x.capture(found.front(), w, h);
      if (px.empty() || (o == &portrait) != (h > w)) return false;
      for (const auto& r : o->buttons)
        if (brightPixels(px, w, h, o->logicalW, o->logicalH, r) == 0) return false;
      return true;
    });
    saveShot(px, w, h, o->name);
    ASSERT_TRUE(shown) << w << "x" << h;
    for (const auto& r : o->empty) EXPECT_EQ(brightPixels(px, w, h, o->logicalW, o->logicalH, r), 0);
  }
  x.closeWindow(waitWindow(x));
  EXPECT_EQ(client.wait(10s), 0) << told(client);
  input.kill();
}

TEST_F(Session, CloseAsSoonAsTheWindowShowsEndsTheClient) {
  // Both channels are accepted, but no picture ever comes.
  PhoneStandIn phone("", false);
  ASSERT_TRUE(phone.ok());
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  unsigned long w = waitWindow(x, 15s, 2ms);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(x.closeWindow(w));
  auto status = client.wait(2s);
  ASSERT_TRUE(status.has_value()) << "the client ignored the close";
  // Closed before or after the start completed: -1 or a clean 0.
  EXPECT_TRUE(*status == 0 || *status == 255) << *status;
}

TEST_F(Session, CloseWhileWaitingForThePhoneEndsTheStart) {
  BusyPort video(2539);
  ASSERT_TRUE(video.ok());
  Listener events(2541);
  ASSERT_TRUE(events.ok());
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  unsigned long w = waitWindow(x, 15s, 2ms);
  ASSERT_NE(w, 0u);
  ASSERT_TRUE(x.closeWindow(w));
  // The video connect is still waiting (the port's queue is full): the close
  // gives it up at once rather than after the connect's 5 s.
  EXPECT_EQ(client.wait(2s), 255);
  int reached = events.accept(100ms);
  if (reached >= 0) close(reached);
  EXPECT_LT(reached, 0) << "the start went on to the event channel";
  std::string log = readFile(dir.file("TavrinMirrorClient.log"));
  EXPECT_NE(log.find("closed before the start completed"), std::string::npos) << log;
}

TEST_F(Session, RotationBeforeTheViewExistsSizesTheView) {
  // The phone reports its rotation the moment the event channel is accepted,
  // before the client has sized its view.
  PhoneStandIn phone(stream, false, rotationBytes(0));
  ASSERT_TRUE(phone.ok());
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);
  ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() == 1 && look(x).videoRed; }));
  std::this_thread::sleep_for(500ms);  // every queued event has been handled
  Look l = look(x);
  EXPECT_EQ(l.width, 506);
  EXPECT_EQ(l.height, 824);
  EXPECT_TRUE(l.videoRed && l.sideBlack);
  x.closeWindow(waitWindow(x));
  EXPECT_EQ(client.wait(10s), 0) << told(client);
}

TEST_F(Session, PictureOfAnotherSizeFillsTheVideoArea) {
  // A landscape 1280x720 stream, left half red and right half blue, to a
  // client told 720x1280.
  std::string wide = makeStillStream(
      dir, "color=c=red:s=1280x720:r=30,drawbox=x=640:y=0:w=640:h=720:color=blue:t=fill");
  ASSERT_FALSE(wide.empty());
  PhoneStandIn phone(wide, false);
  ASSERT_TRUE(phone.ok());
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);
  auto isBlue = [](uint32_t p) { return (p >> 16 & 0xFF) < 60 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) > 200; };
  // The window stays portrait (506x824); the video area is its left 720/786.
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  auto at = [&](int fx, int fy) { return px[size_t(fy) * width + fx]; };
  ASSERT_TRUE(waitUntil([&] {
    px = x.capture(waitWindow(x), width, height);
    return !px.empty() && isRed(at(width / 8, height / 2));
  }));
  ASSERT_EQ(width, 506);
  ASSERT_EQ(height, 824);
  const int videoW = width * 720 / 786;
  for (int y : {4, height / 2, height - 5}) {
    EXPECT_TRUE(isRed(at(4, y))) << "left edge, y " << y;
    EXPECT_TRUE(isRed(at(videoW / 2 - 6, y))) << "left of the middle, y " << y;
    EXPECT_TRUE(isBlue(at(videoW / 2 + 6, y))) << "right of the middle, y " << y;
    EXPECT_TRUE(isBlue(at(videoW - 5, y))) << "right edge, y " << y;
    EXPECT_TRUE(isBlack(at(width - 3, y))) << "side bar, y " << y;
  }
  x.closeWindow(waitWindow(x));
  EXPECT_EQ(client.wait(10s), 0) << told(client);
}

TEST_F(Session, UnitWithoutEndIsDroppedAndTheStreamAfterItShown) {
  // A red picture; once it shows, a start code and 600 MiB with no other
  // one; then a blue picture.
  constexpr size_t ENDLESS = size_t(600) << 20;
  constexpr long CAPS_KIB = 2 * 16 * 1024;
  // Reads and allocator slack on top of the usual peak and the caps.
  constexpr long SLACK_KIB = 8 * 1024;
  std::string blue = makeStillStream(dir, "color=c=blue:s=720x1280:r=30");
  ASSERT_FALSE(blue.empty());
  std::atomic<bool> go{false}, stopFeeding{false}, fed{false};
  PhoneStandIn phone("", false, {}, [&](int fd) {
    if (!sendAll(fd, stream.data(), stream.size())) return;
    for (int i = 0; i < 400 && !go && !stopFeeding; ++i) std::this_thread::sleep_for(50ms);
    if (!go) return;
    const std::string head("\0\0\0\x01\x65", 5);
    const std::string chunk(size_t(1) << 20, '\x5A');
    if (!sendAll(fd, head.data(), head.size())) return;
    for (size_t sent = 0; sent < ENDLESS; sent += chunk.size())
      if (stopFeeding || !sendAll(fd, chunk.data(), chunk.size())) return;
    if (sendAll(fd, blue.data(), blue.size())) fed = true;
  });
  ASSERT_TRUE(phone.ok());
  ChildProcess client;
  ASSERT_TRUE(startClient(client));
  X11Display x(xvfb.display());
  ASSERT_NE(waitWindow(x), 0u);
  ASSERT_TRUE(waitUntil([&] { return look(x).videoRed; }));
  std::this_thread::sleep_for(300ms);
  const long usual = peakResidentKiB(client.pid());
  ASSERT_GT(usual, 0);
  const long bound = usual + CAPS_KIB + SLACK_KIB;
  go = true;
  long peak = 0;
  // Stops early rather than let a growing client take the machine's memory.
  waitUntil([&] {
    peak = std::max(peak, peakResidentKiB(client.pid()));
    if (peak > bound) stopFeeding = true;
    return fed || stopFeeding;
  }, 60s, 20ms);
  ASSERT_TRUE(fed) << "peak " << peak << " KiB, usual " << usual << " KiB";
  auto isBlue = [](uint32_t p) { return (p >> 16 & 0xFF) < 60 && (p >> 8 & 0xFF) < 60 && (p & 0xFF) > 200; };
  int width = 0, height = 0;
  EXPECT_TRUE(waitUntil([&] {
    auto px = x.capture(waitWindow(x), width, height);
    return !px.empty() && isBlue(px[size_t(height / 2) * width + width * 45 / 100]);
  }));
  peak = std::max(peak, peakResidentKiB(client.pid()));
  EXPECT_LT(peak, bound) << "usual " << usual << " KiB";
  std::string log = readFile(dir.file("TavrinMirrorClient.log"));
  EXPECT_NE(log.find("dropped an oversized NAL unit"), std::string::npos) << log;
  x.closeWindow(waitWindow(x));
  EXPECT_EQ(client.wait(10s), 0) << told(client);
}

namespace {

// Pixels in a logical rectangle that are not the dimmed red of the video
// under the key-map backdrop: item rings and labels.
int itemPixels(const std::vector<uint32_t>& px, int width, int height, int logicalW, int logicalH, LogicalRect r) {
  double sx = double(width) / logicalW, sy = double(height) / logicalH;
  int count = 0;
  for (int y = int(r.y * sy); y < int((r.y + r.h) * sy) && y < height; ++y)
    for (int x = int(r.x * sx); x < int((r.x + r.w) * sx) && x < width; ++x)
      if ((px[size_t(y) * width + x] >> 8 & 0xFF) > 90) ++count;
  return count;
}

// A program directory for one client: the build's files, with a KeyMaps/ of
// its own holding the sample, so edits never reach the build's copy.
std::string privateHome(const TempDir& dir) {
  std::string home = dir.file("home");
  mkdir(home.c_str(), 0755);
  for (const auto& entry : std::filesystem::directory_iterator(TAVRIN_BIN_DIR))
    if (entry.path().filename() != "KeyMaps")
      std::filesystem::create_symlink(entry.path(), home + "/" + entry.path().filename().string());
  mkdir((home + "/KeyMaps").c_str(), 0755);
  writeFile(home + "/KeyMaps/Demo.json", readFile(std::string(TAVRIN_BIN_DIR) + "/KeyMaps/Demo.json"));
  return home;
}

}  // namespace

// Game mode through the window as a person uses it: the side bar's set-keys
// button, the chooser's Return, and the sample key map shows for editing
// over the dimmed video, each item where its layout puts it; set-keys again
// saves (into the user's folder) and plays, and after a turn to landscape the
// next edit loads the landscape layout of the saved copy.
TEST_F(Session, EditingTheSampleKeyMapShowsItsItems) {
  PhoneStandIn phone(stream, false);
  ASSERT_TRUE(phone.ok());
  std::vector<std::string> argv{CLIENT};
  argv.insert(argv.end(), USB_ARGS.begin(), USB_ARGS.end());
  auto environment = env();
  const std::string home = privateHome(dir);
  environment["TAVRIN_HOME"] = home;
  environment["XDG_CONFIG_HOME"] = dir.file("config");
  const std::string saved = dir.file("config") + "/tavrin/KeyMaps/Demo.json";
  const std::string sample = readFile(std::string(TAVRIN_BIN_DIR) + "/KeyMaps/Demo.json");
  X11Display x(xvfb.display());
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);

  struct Orientation {
    const char* name;
    int logicalW, logicalH;  // without the input daemon there is no menu bar
    bool portrait;
    std::pair<int, int> chooserTitle;  // a point of the chooser's title bar
    std::vector<std::pair<int, int>> items, empty;
  };
  // Side bar buttons: 66 x 66 from 409 along the bar; set-keys is the sixth,
  // clear-keys the seventh.
  auto sideButton = [](const Orientation& o, int i) {
    return o.portrait ? std::pair{720 + 33, 409 + 66 * i + 33} : std::pair{409 + 66 * i + 33, 720 + 33};
  };
  const Orientation portrait{"game_mode_editing",
                             786,
                             1280,
                             true,
                             {650, 300},
                             {{150, 1000}, {330, 1150}, {620, 1150}, {620, 1000}, {470, 1000}, {620, 850}, {620, 300},
                              {360, 500}, {150, 700}},
                             {{300, 200}, {250, 850}, {480, 700}}};
  const Orientation landscape{"game_mode_editing_landscape",
                              1280,
                              786,
                              false,
                              {980, 65},
                              {{200, 520}, {380, 620}, {1180, 620}, {1180, 470}, {980, 620}, {1180, 320}, {1100, 120},
                               {640, 300}, {200, 250}},
                              {{500, 150}, {850, 200}, {900, 300}}};

  std::vector<uint32_t> px;
  int w = 0, h = 0;
  // The renderer may stand in a new X window for the first one: look it up
  // for every capture and click.
  auto capture = [&] {
    px = x.capture(waitWindow(x), w, h);
    return !px.empty();
  };
  auto at = [&](const Orientation& o, std::pair<int, int> p) {
    return px[size_t(p.second * h / o.logicalH) * w + p.first * w / o.logicalW];
  };
  auto click = [&](const Orientation& o, std::pair<int, int> p) {
    X11Display::Geometry g;
    if (!x.geometry(waitWindow(x), g)) return false;
    XTestFakeMotionEvent(d, -1, g.x + p.first * g.width / o.logicalW, g.y + p.second * g.height / o.logicalH,
                         CurrentTime);
    XSync(d, False);
    // SDL drops a click that comes within a few milliseconds of the focus
    // the pointer brings.
    std::this_thread::sleep_for(100ms);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    return true;
  };
  auto pressReturn = [&] {
    KeyCode ret = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, ret, True, CurrentTime);
    XTestFakeKeyEvent(d, ret, False, CurrentTime);
    XSync(d, False);
  };
  auto around = [](std::pair<int, int> c) { return LogicalRect{c.first - 45, c.second - 45, 90, 90}; };
  auto itemsShown = [&](const Orientation& o) {
    for (auto c : o.items)
      if (itemPixels(px, w, h, o.logicalW, o.logicalH, around(c)) < 20) return false;
    return true;
  };

  // One client per orientation: the landscape one reads the file the portrait
  // one wrote back.
  for (const Orientation* o : {&portrait, &landscape}) {
    SCOPED_TRACE(o->name);
    const int connections = phone.eventConnections();
    ChildProcess client;
    ASSERT_TRUE(client.start(argv, environment));
    ASSERT_NE(waitWindow(x), 0u);
    // The view is up once the window has the canvas's shape (video and side
    // bar, 786:1280); only then is it clicked or turned.
    ASSERT_TRUE(waitUntil([&] { return capture() && std::abs(w * 1280 - h * 786) < 1280 * 2; }));
    if (!o->portrait) {
      ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() > connections; })) << phone.eventConnections();
      phone.sendEvent(rotationBytes(1));
    }
    bool turned = waitUntil([&] {
      return capture() && (h > w) == o->portrait && isRed(at(*o, o->portrait ? std::pair{360, 640} : std::pair{640, 360}));
    });
    if (!turned) saveShot(px, w, h, "debug_turn");
    ASSERT_TRUE(turned) << w << "x" << h;
    ASSERT_TRUE(click(*o, sideButton(*o, 5)));
    // The chooser over the view, in its title bar's blue.
    bool chooser = waitUntil([&] {
      if (!capture()) return false;
      uint32_t p = at(*o, o->chooserTitle);
      return (p >> 16 & 0xFF) < 80 && (p & 0xFF) > 150;
    });
    saveShot(px, w, h, o->portrait ? "game_mode_chooser" : "game_mode_chooser_landscape");
    ASSERT_TRUE(chooser);
    pressReturn();

    bool shown = waitUntil([&] { return capture() && itemsShown(*o); });
    saveShot(px, w, h, o->name);
    ASSERT_TRUE(shown);
    for (auto c : o->empty)
      EXPECT_EQ(itemPixels(px, w, h, o->logicalW, o->logicalH, around(c)), 0) << c.first << "," << c.second;
    // The backdrop dims the video.
    uint32_t dimmed = at(*o, o->empty.front());
    EXPECT_LT(dimmed >> 16 & 0xFF, 200u);
    EXPECT_GT(dimmed >> 16 & 0xFF, 100u);

    // Set-keys again saves and plays: the backdrop goes.
    ASSERT_TRUE(click(*o, sideButton(*o, 5)));
    ASSERT_TRUE(waitUntil([&] { return capture() && isRed(at(*o, o->empty.front())); }));
    // Written in the writer's own layout into the user's folder; the shipped
    // sample stays as it was.
    EXPECT_TRUE(waitUntil([&] { return !readFile(saved).empty(); }));
    EXPECT_NE(readFile(saved), sample);
    EXPECT_EQ(readFile(home + "/KeyMaps/Demo.json"), sample);

    if (o->portrait) {
      // Playing, the phone turns and turns back: the items' hints move to the
      // landscape layout's places and back to the portrait ones.
      auto hintsAt = [&](const Orientation& on) {
        if ((h > w) != on.portrait) return false;
        for (auto c : on.items)
          if (itemPixels(px, w, h, on.logicalW, on.logicalH, around(c)) < 5) return false;
        for (auto c : on.empty)
          if (itemPixels(px, w, h, on.logicalW, on.logicalH, around(c)) != 0) return false;
        return true;
      };
      ASSERT_TRUE(waitUntil([&] { return phone.eventConnections() > connections; }));
      phone.sendEvent(rotationBytes(1));
      bool turned = waitUntil([&] { return capture() && hintsAt(landscape); });
      saveShot(px, w, h, "game_mode_playing_turned");
      EXPECT_TRUE(turned);
      phone.sendEvent(rotationBytes(0));
      bool back = waitUntil([&] { return capture() && hintsAt(portrait); });
      saveShot(px, w, h, "game_mode_playing_turned_back");
      EXPECT_TRUE(back);
    }
    x.closeWindow(waitWindow(x));
    EXPECT_EQ(client.wait(10s), 0) << told(client);
  }
  XCloseDisplay(d);
}
