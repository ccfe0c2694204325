#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/tools/Recorder.h"
#include "client/tools/Screenshot.h"
#include "client/tools/SessionTools.h"
#include "client/tools/Shortcuts.h"
#include "client/video/AccessUnitSplitter.h"
#include "client/video/VideoDecoder.h"
#include "client/video/tests/TestStreams.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

extern "C" {
#include <libavutil/frame.h>
}

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The access units the client's splitter cuts from a stream, as it hands
// them to the recorder.
struct Unit {
  Bytes bytes;
  bool keyFrame;
  bool hasSlice;
};
std::vector<Unit> cutUnits(const Bytes& stream) {
  AccessUnitSplitter splitter;
  splitter.append(stream.data(), stream.size());
  std::vector<Unit> units;
  AccessUnit unit;
  while (splitter.nextAccessUnit(unit))
    units.push_back({Bytes(unit.data, unit.data + unit.size), unit.keyFrame, unit.hasSlice});
  return units;
}

void writeAll(Recorder& recorder, const std::vector<Unit>& units, Recorder::Clock::time_point& at) {
  for (const Unit& u : units) {
    recorder.write(AccessUnit{u.bytes.data(), u.bytes.size(), u.keyFrame, u.hasSlice}, at);
    at += 16ms;
  }
}

// The coded slices (NAL types 1 and 5) of an Annex B stream, each unit's bytes
// after its start code: what a player decodes, whatever start codes and
// parameter sets a remux puts around them.
std::vector<Bytes> slicesOf(const Bytes& stream) {
  std::vector<Bytes> slices;
  for (const NalSpan& nal : nalUnits(stream))
    if (nal.type == 1 || nal.type == 5) slices.emplace_back(stream.begin() + nal.begin, stream.begin() + nal.end);
  return slices;
}
std::vector<Bytes> slicesOf(const std::vector<Unit>& units) {
  std::vector<Bytes> slices;
  for (const Unit& u : units)
    for (Bytes& s : slicesOf(u.bytes)) slices.push_back(std::move(s));
  return slices;
}

// The file's video as ffmpeg copies it out into Annex B.
Bytes remuxedToAnnexB(const std::string& file, const std::string& out) {
  std::string log;
  EXPECT_EQ(runCommand({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", file, "-c", "copy", "-f", "h264", out}, &log),
            0) << log;
  return readBytes(out);
}

// "WIDTHxHEIGHT packets" from ffprobe, or its complaint.
std::string probe(const std::string& file) {
  std::string out;
  auto status = runCommand({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,nb_read_packets", "-of", "csv=p=0:s=x", file},
                           &out);
  if (status != 0) return "ffprobe failed: " + out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::string> packetTimes(const std::string& file, int count) {
  std::string out;
  runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#" + std::to_string(count),
              "-show_entries", "packet=pts_time", "-of", "csv=p=0", file},
             &out);
  std::vector<std::string> times;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) times.push_back(line);
  return times;
}

}  // namespace

// A recording across a turn of the phone (a new picture size mid-stream):
// the first file holds the portrait pictures, a numbered second one the
// landscape ones, each packet stamped with its arrival, and every coded
// slice byte for byte as the client received it.
TEST(Recorder, RemuxesAccessUnitsIntoEachContainerAcrossASizeChange) {
  const TestStream& portrait = testStream("small_keyint");
  const TestStream& turned = testStream("small");
  ASSERT_NE(portrait.width, turned.width);
  auto before = cutUnits(portrait.bytes), after = cutUnits(turned.bytes);
  for (const char* ext : {".mkv", ".mp4"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    const std::string base = dir.file(std::string("phone") + ext);
    Recorder recorder;
    ASSERT_TRUE(recorder.start(base));
    auto at = Recorder::Clock::now();
    writeAll(recorder, before, at);
    writeAll(recorder, after, at);
    const auto files = recorder.stop();
    ASSERT_EQ(files, (std::vector<std::string>{base, dir.file(std::string("phone-2") + ext)}));
    EXPECT_FALSE(recorder.failed());

    EXPECT_EQ(probe(files[0]), std::to_string(portrait.width) + "x" + std::to_string(portrait.height) + "x" +
                                   std::to_string(portrait.frames));
    EXPECT_EQ(probe(files[1]),
              std::to_string(turned.width) + "x" + std::to_string(turned.height) + "x" + std::to_string(turned.frames));
    EXPECT_EQ(slicesOf(remuxedToAnnexB(files[0], dir.file("first.h264"))), slicesOf(before));
    EXPECT_EQ(slicesOf(remuxedToAnnexB(files[1], dir.file("second.h264"))), slicesOf(after));
    // Arrival every 16 ms, from 0 in each file.
    EXPECT_EQ(packetTimes(files[1], 3), (std::vector<std::string>{"0.000000", "0.016000", "0.032000"}));
  }
}

// What is on the disk while the recording runs is what a killed client
// leaves: it must play, missing at most the last picture or two.
TEST(Recorder, FileOnDiskPlaysWhileRecordingAsAfterAKill) {
  const TestStream& stream = testStream("small_keyint");
  auto units = cutUnits(stream.bytes);
  for (const char* ext : {".mkv", ".mp4"}) {
    SCOPED_TRACE(ext);
    TempDir dir;
    Recorder recorder;
    ASSERT_TRUE(recorder.start(dir.file(std::string("live") + ext)));
    auto at = Recorder::Clock::now();
    writeAll(recorder, units, at);
    const std::string copy = dir.file(std::string("killed") + ext);
    std::filesystem::copy_file(dir.file(std::string("live") + ext), copy);
    auto slices = slicesOf(remuxedToAnnexB(copy, dir.file("killed.h264")));
    auto sent = slicesOf(units);
    const size_t perPicture = sent.size() / size_t(stream.frames);
    ASSERT_LE(slices.size(), sent.size());
    EXPECT_GE(slices.size() + 2 * perPicture, sent.size());
    EXPECT_TRUE(std::equal(slices.begin(), slices.end(), sent.begin()));
    recorder.stop();
  }
}

TEST(Recorder, StartsAtAKeyFrameAndStopsOnAFailedFile) {
  auto units = cutUnits(testStream("small_keyint").bytes);
  TempDir dir;
  Recorder recorder;
  EXPECT_FALSE(recorder.start(dir.file("phone.avi")));
  EXPECT_FALSE(recorder.recording());

  // Units before the first key frame are skipped: nothing is made for them.
  ASSERT_TRUE(recorder.start(dir.file("late.mkv")));
  auto firstKey = std::find_if(units.begin() + 1, units.end(), [](const Unit& u) { return u.keyFrame; });
  ASSERT_NE(firstKey, units.end());
  auto at = Recorder::Clock::now();
  writeAll(recorder, std::vector<Unit>(units.begin() + 1, firstKey), at);
  EXPECT_FALSE(std::filesystem::exists(dir.file("late.mkv")));
  EXPECT_TRUE(recorder.stop().empty());

  // A folder that cannot be written: the recording stops and says why.
  ASSERT_TRUE(recorder.start("/proc/no-such-folder/phone.mkv"));
  writeAll(recorder, units, at);
  EXPECT_TRUE(recorder.failed());
  EXPECT_FALSE(recorder.recording());
  EXPECT_NE(recorder.failure().find("/proc/no-such-folder/phone.mkv"), std::string::npos) << recorder.failure();

  // A full disk: /dev/full takes the header, then refuses the pictures.
  ASSERT_TRUE(recorder.start(dir.file("full.mkv")));
  std::filesystem::create_symlink("/dev/full", dir.file("full.mkv"));
  writeAll(recorder, units, at);
  EXPECT_TRUE(recorder.failed());
  EXPECT_FALSE(recorder.recording());
}

TEST(Screenshot, SavesTheDecodedPictureAtItsOwnSize) {
  // A 360x640 picture: blue on the left third, red elsewhere.
  TempDir dir;
  const std::string stream = dir.file("two.h264");
  std::string log;
  ASSERT_EQ(runCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "color=c=red:size=360x640:rate=30",
                        "-vf", "drawbox=x=0:y=0:w=120:h=640:color=blue:t=fill", "-frames:v", "1", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", "-f", "h264", stream},
                       &log),
            0)
      << log;
  Bytes bytes = readBytes(stream);
  bytes.insert(bytes.end(), PICTURE_END.begin(), PICTURE_END.end());
  VideoDecoder decoder;
  ASSERT_TRUE(decoder.open());
  std::string saved = dir.file("shot.png"), error;
  bool ok = false;
  auto save = [&](const AVFrame* picture) { ok = savePicturePng(picture, saved, &error); };
  for (const Unit& u : cutUnits(bytes)) decoder.decode(AccessUnit{u.bytes.data(), u.bytes.size(), u.keyFrame, u.hasSlice}, save);
  decoder.flush(save);
  ASSERT_TRUE(ok) << error;

  SDL_Surface* loaded = IMG_Load(saved.c_str());
  ASSERT_NE(loaded, nullptr) << IMG_GetError();
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->w, 360);
  EXPECT_EQ(rgb->h, 640);
  struct Point { int x, y, r, g, b; } points[] = {{20, 20, 0, 0, 255}, {100, 600, 0, 0, 255},
                                                 {200, 320, 255, 0, 0}, {350, 10, 255, 0, 0}};
  for (const auto& p : points) {
    const uint8_t* px = static_cast<const uint8_t*>(rgb->pixels) + p.y * rgb->pitch + p.x * 3;
    EXPECT_NEAR(px[0], p.r, 24) << p.x << "," << p.y;
    EXPECT_NEAR(px[1], p.g, 24) << p.x << "," << p.y;
    EXPECT_NEAR(px[2], p.b, 24) << p.x << "," << p.y;
  }
  SDL_FreeSurface(rgb);

  EXPECT_FALSE(savePicturePng(nullptr, dir.file("none.png"), &error));
}

TEST(Screenshot, DatedNamesNeverOverwrite) {
  TempDir dir;
  std::time_t when = 1700000000;
  std::string first = datedFileName(dir.path(), when, ".png");
  EXPECT_EQ(first.rfind(dir.path() + "/Tavrin-2023111", 0), 0u) << first;
  std::ofstream(first) << "x";
  std::string second = datedFileName(dir.path(), when, ".png");
  EXPECT_EQ(second, first.substr(0, first.size() - 4) + "-2.png");
}

TEST(Shortcuts, ModifierNamesAndActions) {
  struct Case { const char* name; int32_t key; } cases[] = {
      {nullptr, SDLK_LGUI}, {"", SDLK_LGUI}, {"lsuper", SDLK_LGUI}, {"rsuper", SDLK_RGUI},
      {"lalt", SDLK_LALT},  {"ralt", SDLK_RALT}, {"lctrl", SDLK_LCTRL}, {"rctrl", SDLK_RCTRL},
  };
  for (const auto& c : cases) {
    auto m = shortcutModifier(c.name);
    ASSERT_TRUE(m.has_value()) << (c.name ? c.name : "null");
    EXPECT_EQ(m->key, c.key);
  }
  EXPECT_FALSE(shortcutModifier("shift").has_value());
  EXPECT_EQ(shortcutAction(SDLK_s), ShortcutAction::Screenshot);
  EXPECT_EQ(shortcutAction(SDLK_r), ShortcutAction::Record);
  EXPECT_EQ(shortcutAction(SDLK_f), ShortcutAction::Fullscreen);
  EXPECT_EQ(shortcutAction(SDLK_a), ShortcutAction::None);
}

// The modifier and what is pressed with it stay in the window; other keys
// go on to the handlers that forward them.
TEST(Shortcuts, HandlerTakesTheModifierAndItsKeysOnly) {
  std::vector<ShortcutAction> done;
  ShortcutHandler handler(*shortcutModifier("lsuper"), [&](ShortcutAction a) { done.push_back(a); });
  struct Step { uint32_t type; int32_t key; bool taken; } steps[] = {
      {SDL_KEYDOWN, SDLK_a, false},     {SDL_KEYUP, SDLK_a, false},
      {SDL_KEYDOWN, SDLK_LGUI, true},   {SDL_KEYDOWN, SDLK_s, true},   {SDL_KEYDOWN, SDLK_s, true},  // repeat
      {SDL_KEYDOWN, SDLK_q, true},      {SDL_KEYUP, SDLK_LGUI, true},  {SDL_KEYUP, SDLK_s, true},
      {SDL_KEYUP, SDLK_q, true},        {SDL_KEYDOWN, SDLK_r, false},  {SDL_KEYUP, SDLK_r, false},
      {SDL_KEYDOWN, SDLK_RGUI, false},  {SDL_KEYDOWN, SDLK_LGUI, true}, {SDL_KEYDOWN, SDLK_r, true},
  };
  for (const auto& s : steps) EXPECT_EQ(handler.onKey(s.type, s.key), s.taken) << s.type << " " << s.key;
  EXPECT_EQ(done, (std::vector<ShortcutAction>{ShortcutAction::Screenshot, ShortcutAction::Record}));
  EXPECT_TRUE(handler.onTextInput('r'));
  // Focus gone with the modifier down: its release never comes here.
  handler.onWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, 0, 0);
  EXPECT_FALSE(handler.onTextInput('r'));
  EXPECT_FALSE(handler.onKey(SDL_KEYDOWN, SDLK_s));
}
