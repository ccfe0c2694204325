// The user's tools in a whole client session under a private Xvfb: a
// screenshot through the window's key combination, and a recording that
// follows a turn of the phone and survives the client being killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/video/tests/TestStreams.h"
#include "common/protocol/EventMessage.h"
#include "common/protocol/PictureEnd.h"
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

Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// `frames` pictures of a lavfi graph, a key frame every 10, as the capture
// server sends them (the delimiter trailer after the last).
Bytes makeStream(const TempDir& dir, const std::string& name, const std::string& source, int frames) {
  const std::string path = dir.file(name);
  std::string out;
  if (runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v",
                  std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g",
                  "10", "-pix_fmt", "yuv420p", "-f", "h264", path},
                 &out, 60s) != 0)
    return {};
  Bytes bytes = fileBytes(path);
  bytes.insert(bytes.end(), std::begin(ACCESS_UNIT_DELIMITER_TRAILER), std::end(ACCESS_UNIT_DELIMITER_TRAILER));
  return bytes;
}

std::vector<Bytes> slicesOf(const Bytes& stream) {
  std::vector<Bytes> slices;
  for (const NalSpan& nal : nalUnits(stream))
    if (nal.type == 1 || nal.type == 5) slices.emplace_back(stream.begin() + nal.begin, stream.begin() + nal.end);
  return slices;
}

template <typename Pred>
bool waitUntil(Pred pred, std::chrono::milliseconds t = 15s) {
  auto deadline = std::chrono::steady_clock::now() + t;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::vector<std::string> filesIn(const std::string& folder, const std::string& ext) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec))
    if (e.path().extension() == ext) found.push_back(e.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

void pressWith(Display* d, KeySym modifier, KeySym key) {
  KeyCode m = XKeysymToKeycode(d, modifier), k = XKeysymToKeycode(d, key);
  XTestFakeKeyEvent(d, m, True, CurrentTime);
  XTestFakeKeyEvent(d, k, True, CurrentTime);
  XTestFakeKeyEvent(d, k, False, CurrentTime);
  XTestFakeKeyEvent(d, m, False, CurrentTime);
  XFlush(d);
}

}  // namespace

TEST(ToolsSession, ScreenshotByKeysAndARecordingThatOutlivesAKill) {
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  TempDir dir, runtime;
  // Portrait: blue on the left third, red elsewhere; then the phone turns.
  const Bytes portrait = makeStream(
      dir, "portrait.h264", "color=c=red:s=720x1280:r=30,drawbox=x=0:y=0:w=240:h=1280:color=blue:t=fill", 30);
  const Bytes landscape = makeStream(dir, "landscape.h264", "testsrc2=s=1280x720:r=30", 40);
  ASSERT_FALSE(portrait.empty());
  ASSERT_FALSE(landscape.empty());

  // A home of its own whose pictures folder xdg-user-dir names.
  const std::string home = dir.file("home");
  std::filesystem::create_directories(home + "/.config");
  std::filesystem::create_directories(home + "/Shots");
  writeFile(home + "/.config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Shots\"\n");
  const std::string recording = dir.file("phone.mkv");

  Listener video(2539), events(2541);
  ASSERT_TRUE(video.ok() && events.ok());
  ChildProcess client;
  ASSERT_TRUE(client.start({CLIENT, "127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "720", "1280"},
                           {{"DISPLAY", xvfb.display()}, {"XDG_RUNTIME_DIR", runtime.path()},
                            {"TAVRIN_LOG_DIR", dir.path()}, {"HOME", home}, {"XDG_CONFIG_HOME", ""},
                            {"TAVRIN_RECORD", recording}, {"TAVRIN_STATS_SERVER", ""}}));
  int v = video.accept(15s);
  ASSERT_GE(v, 0);
  int e = events.accept(15s);
  ASSERT_GE(e, 0);
  ASSERT_TRUE(sendAll(v, portrait.data(), portrait.size()));

  X11Display x(xvfb.display());
  ASSERT_TRUE(waitUntil([&] { return !x.findWindows("Tavrin", "SDL_app").empty(); }));
  Display* d = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(d, nullptr);
  // The shown picture is the last portrait one once the pictures stop.
  std::this_thread::sleep_for(1500ms);
  pressWith(d, XK_Super_L, XK_s);
  ASSERT_TRUE(waitUntil([&] { return filesIn(home + "/Shots", ".png").size() == 1; }))
      << readFile(dir.file("TavrinMirrorClient.log"));
  const std::string shot = filesIn(home + "/Shots", ".png").front();
  // Written whole before it is named in the log.
  ASSERT_TRUE(waitUntil([&] { return readFile(dir.file("TavrinMirrorClient.log")).find(shot) != std::string::npos; }));
  SDL_Surface* loaded = IMG_Load(shot.c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->w, 720);  // the decoded picture's size, not the window's
  EXPECT_EQ(rgb->h, 1280);
  struct Point { int x, y, r, b; } points[] = {{20, 20, 0, 255}, {200, 1200, 0, 255}, {400, 640, 255, 0},
                                              {700, 10, 255, 0}};
  for (const auto& p : points) {
    const uint8_t* px = static_cast<const uint8_t*>(rgb->pixels) + p.y * rgb->pitch + p.x * 3;
    EXPECT_NEAR(px[0], p.r, 24) << p.x << "," << p.y;
    EXPECT_LT(px[1], 24) << p.x << "," << p.y;
    EXPECT_NEAR(px[2], p.b, 24) << p.x << "," << p.y;
  }
  SDL_FreeSurface(rgb);

  // The phone turns: its rotation message, then the landscape pictures.
  auto turn = rotationMessage(1);
  ASSERT_TRUE(sendAll(e, turn.data(), turn.size()));
  ASSERT_TRUE(sendAll(v, landscape.data(), landscape.size()));
  const std::string second = dir.file("phone-2.mkv");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(second); }));
  // Killed once the client has taken in what was sent: the file stops growing.
  uintmax_t size = 0, quietFor = 0;
  waitUntil([&] {
    uintmax_t now = std::filesystem::file_size(second);
    quietFor = now == size ? quietFor + 1 : 0;
    size = now;
    return quietFor >= 20;  // a second without a new picture
  }, 60s);
  kill(client.pid(), SIGKILL);
  EXPECT_EQ(client.wait(10s), 128 + SIGKILL);
  XCloseDisplay(d);
  close(v);
  close(e);

  // Each file reads, and holds the slices sent, byte for byte: the first all
  // of the portrait ones (it was closed at the turn), the second the
  // landscape ones up to the last one or two pictures before the kill.
  struct Expect { std::string file; const Bytes& sent; std::string size; } files[] = {
      {recording, portrait, "720x1280"}, {second, landscape, "1280x720"}};
  for (const auto& f : files) {
    std::string out;
    ASSERT_EQ(runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                          "-of", "csv=p=0:s=x", f.file},
                         &out),
              0)
        << out;
    // A killed file may draw a warning about its end; the size line is there.
    EXPECT_NE(out.find(f.size + "\n"), std::string::npos) << out << f.file;
    const std::string copied = f.file + ".h264";
    ASSERT_EQ(runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", f.file, "-c", "copy", "-f", "h264", copied},
                         &out),
              0)
        << out;
    auto got = slicesOf(fileBytes(copied)), sent = slicesOf(f.sent);
    ASSERT_LE(got.size(), sent.size()) << f.file;
    EXPECT_GE(got.size() + 2, sent.size()) << f.file;  // ultrafast x264: one slice per picture
    EXPECT_TRUE(std::equal(got.begin(), got.end(), sent.begin())) << f.file;
  }
}
