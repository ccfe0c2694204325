// The arm64 phone programs, run under user-mode emulation as a phone's
// kernel would run them.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/protocol/DaemonProtocol.h"
#include "phone/daemon/tests/DaemonHarness.h"
#include "phone/input/tests/InputTestClient.h"
#include "phone/input/tests/StandInNodes.h"
#include "phone/mirror/tests/CaptureViewer.h"
#include "phone/mirror/tests/H264TestDecoder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using mirror::test::H264TestDecoder;

// Both paths come from build-time macros: the folder of built arm64 programs and the user-mode
// emulator that runs them.
const std::string ARM64_DIR = TAVRIN_ARM64_DIR;
const std::string QEMU = TAVRIN_QEMU_AARCH64;

// The command line puts the emulator first and the program's path second, so each test runs arm64
// code on the build machine.
std::vector<std::string> emulated(const std::string& program) { return {QEMU, ARM64_DIR + "/" + program}; }

// Reads each program's ELF header straight from the file and checks the magic, the 64-bit class
// and the arm64 machine before walking its program headers.
TEST(Arm64Build, ProgramsAreStaticArm64Executables) {
  for (const char* name : {"tavrinmirror", "tavrininput", "tavrindaemon"}) {
    std::ifstream in(ARM64_DIR + "/" + name, std::ios::binary);
    Elf64_Ehdr header{};
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(&header), sizeof header)) << name;
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << name;
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64) << name;
    EXPECT_EQ(header.e_machine, EM_AARCH64) << name;
    // A phone has no glibc loader: any interpreter would make it unrunnable.
    for (int i = 0; i < header.e_phnum; ++i) {
      Elf64_Phdr ph{};
      // Program headers sit e_phentsize bytes apart from e_phoff; the third is at e_phoff + 2 *
      // e_phentsize.
      in.seekg(std::streamoff(header.e_phoff + uint64_t(i) * header.e_phentsize));
      ASSERT_TRUE(in.read(reinterpret_cast<char*>(&ph), sizeof ph)) << name;
      EXPECT_NE(ph.p_type, uint32_t(PT_INTERP)) << name;
    }
  }
}

// Two node files get written capabilities, one for a touch panel and one for a BACK and POWER
// button set; the emulated program then appends its event records to these files.
TEST(Arm64Input, WritesInputEventRecordsToTheEventNodes) {
  test::TempDir phone, logs;
  test::StandInNode panel;
  panel.types = {EV_SYN, EV_KEY, EV_ABS};
  panel.absAxes = {ABS_X, ABS_Y, ABS_MT_POSITION_X, ABS_MT_POSITION_Y, ABS_MT_SLOT};
  panel.keys = {BTN_TOUCH};
  // Only the multitouch position axes have nonzero ranges, 0..1079 and 0..2339; the touch at
  // 540,1170 later falls inside them.
  panel.ranges = {{ABS_X, {0, 0}}, {ABS_Y, {0, 0}}, {ABS_MT_POSITION_X, {0, 1079}},
                  {ABS_MT_POSITION_Y, {0, 2339}}};
  test::StandInNode buttons;
  buttons.types = {EV_SYN, EV_KEY};
  buttons.keys = {KEY_BACK, KEY_POWER};
  test::StandInNodes::writeCaps(phone.file("event1"), panel);
  test::StandInNodes::writeCaps(phone.file("event2"), buttons);

  const int port = test::freePort();
  std::vector<std::string> args = emulated("input_daemon_testbuild");
  args.push_back(std::to_string(port));
  test::ChildProcess daemon;
  // The program finds its nodes through TAVRIN_INPUT_DIR and prints TOKEN-SUCCESS once ready,
  // which must come within 10 seconds before the client connects.
  ASSERT_TRUE(daemon.start(args, {{"TAVRIN_INPUT_DIR", phone.path()},
                                  {"TAVRIN_LOG_DIR", logs.path()},
                                  {"TAVRIN_INPUT_BACKEND", ""}}));
  ASSERT_EQ(daemon.readLine(10s), "TOKEN-SUCCESS");
  test::InputTestClient client;
  ASSERT_TRUE(client.connect(port, 10s));
  ASSERT_TRUE(client.readGreeting(10s));

  // A key press must land only in the button node event2, as press, SYN_REPORT, release,
  // SYN_REPORT.
  EXPECT_EQ(client.exchange(test::requestFrame(CMD_KEY_PRESS, test::keyPayload(KEY_BACK))), STATUS_OK);
  const test::RecordedEvent SYN{EV_SYN, SYN_REPORT, 0};
  // The node file holds the raw records the arm64 program wrote: the same
  // 24-byte layout a phone's kernel takes.
  EXPECT_EQ(test::readRecordFile(phone.file("event2")),
            (std::vector<test::RecordedEvent>{{EV_KEY, KEY_BACK, 1}, SYN, {EV_KEY, KEY_BACK, 0}, SYN}));
  // For the touch, only two things are pinned: a position-X record of 540 appears somewhere, and
  // the batch ends with SYN_REPORT.
  EXPECT_EQ(client.exchange(test::requestFrame(CMD_TOUCH_DOWN, test::pointPayload(540, 1170))), STATUS_OK);
  std::vector<test::RecordedEvent> touch = test::readRecordFile(phone.file("event1"));
  ASSERT_FALSE(touch.empty());
  EXPECT_EQ(touch.back(), SYN);
  EXPECT_NE(std::find(touch.begin(), touch.end(), test::RecordedEvent{EV_ABS, ABS_MT_POSITION_X, 540}),
            touch.end());
  client.close();
  // Closing the client must let the program exit with status 0 within 15 seconds.
  EXPECT_EQ(daemon.wait(15s), 0);
}

TEST(Arm64Daemon, StartsAndStopsAPhoneProgram) {
  // The emulator is what shows in /proc for the daemon's detached copy.
  test::DaemonHarness harness(emulated("tavrindaemon"), "qemu-aarch64-st");
  ASSERT_TRUE(harness.reaper().ok());
  harness.installStandIn("tavrininput");
  const int port = test::freePort();
  auto started = harness.start({std::to_string(port)});
  EXPECT_EQ(started.output, "TOKEN-SUCCESS\n");
  ASSERT_EQ(started.status, 0);
  ASSERT_TRUE(test::waitListening(port, 10s));

  EXPECT_EQ(test::DaemonHarness::command(port, DAEMON_CMD_START_INPUT, test::inputData(12347)), "CMDSUCCES");
  EXPECT_EQ(harness.standInArgs("tavrininput", 10000), "12347");
  pid_t input = harness.standInPid("tavrininput");
  ASSERT_GT(input, 0);
  EXPECT_EQ(test::DaemonHarness::command(port, DAEMON_CMD_STOP_INPUT), "CMDSUCCES");
  // Polls /proc up to 500 times at 10 ms, about five seconds, for the stopped process to vanish;
  // then the daemon's log must name its pid.
  for (int i = 0; i < 500 && access(("/proc/" + std::to_string(input)).c_str(), F_OK) == 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_NE(access(("/proc/" + std::to_string(input)).c_str(), F_OK), 0);
  EXPECT_NE(harness.log().find("kill process: " + std::to_string(input)), std::string::npos);
}

// The phone's screen recorder and dumpsys, played by scripts: the recorder
// notes its arguments and writes an ffmpeg-made H.264 stream of the asked
// size at the recorder's pace, ending after $RECORDER_FRAMES pictures.
class ScreenRecordPhone {
 public:
  // Starts at rotation 0. The recorder script takes its third argument as the picture size: in
  // "--output-format=h264 --size 320x640 ..." that is 320x640.
  ScreenRecordPhone() {
    setDisplay(0);
    test::writeFile(dumpsys(), "#!/bin/sh\ncat '" + dir.file("display.txt") + "'\n");
    test::writeFile(recorder(),
                    "#!/bin/sh\n"
                    "echo \"$@\" >> '" + dir.file("recorder.args") + "'\n"
                    "exec ffmpeg -nostdin -loglevel error -re -f lavfi"
                    " -i testsrc=size=$3:rate=30 -frames:v ${RECORDER_FRAMES:-900}"
                    " -c:v libx264 -preset ultrafast -tune zerolatency -bf 0 -g 30 -f h264 -\n");
    chmod(dumpsys().c_str(), 0755);
    chmod(recorder().c_str(), 0755);
  }
  // A portrait 320x640 display turned `rotation` quarter turns.
  void setDisplay(int rotation) {
    test::writeFile(dir.file("display.tmp"),
                    "DISPLAY MANAGER (dumpsys display)\n  mDefaultViewport=DisplayViewport{valid=true, "
                    "displayId=0, orientation=" + std::to_string(rotation) +
                        ", deviceWidth=320, deviceHeight=640}\n");
    // Written to a temporary file and renamed, so a dumpsys run never prints a half-written file.
    rename(dir.file("display.tmp").c_str(), dir.file("display.txt").c_str());
  }
  // One line of recorder.args per recorder start, in start order.
  std::vector<std::string> recorderRuns() const {
    std::vector<std::string> runs;
    std::istringstream in(test::readFile(dir.file("recorder.args")));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
  }
  std::string dumpsys() const { return dir.file("dumpsys"); }
  std::string recorder() const { return dir.file("screenrecord"); }

  // dir holds the scripts and what they note; phoneDir and logs become the mirror program's phone
  // and log folders.
  test::TempDir dir, phoneDir, logs;
};

using Viewer = mirror::test::CaptureViewer;

struct MirrorProcess {
  // Launches the emulated mirror against the scripts and succeeds only when its first line, read
  // within 10 seconds, is TOKEN-SUCCESS.
  bool start(const ScreenRecordPhone& phone, const std::string& frames) {
    std::vector<std::string> args = emulated("tavrinmirror");
    args.insert(args.end(), {"--size", "0x0", "--bit-rate", "2000000"});
    return child.start(args, {{"TAVRIN_PHONE_DIR", phone.phoneDir.path()},
                              {"TAVRIN_LOG_DIR", phone.logs.path()},
                              {"TAVRIN_SCREENRECORD", phone.recorder()},
                              {"TAVRIN_DUMPSYS", phone.dumpsys()},
                              {"RECORDER_FRAMES", frames}}) &&
           child.readLine(10s) == "TOKEN-SUCCESS";
  }
  test::ChildProcess child;
};

// The recorder run must ask for the display's own 320x640, and after rotation 1 for 640x320, which
// the decoder must also report.
TEST(Arm64Mirror, ServesTheRecorderWithOneDelimiterPerPictureAndFollowsRotation) {
  ScreenRecordPhone phone;
  MirrorProcess mirror;
  ASSERT_TRUE(mirror.start(phone, "900"));
  Viewer viewer;
  ASSERT_TRUE(viewer.connect(15s));
  ASSERT_TRUE(viewer.pumpUntil([&] { return viewer.decoder.sizes().size() >= 10; }, 20s));
  EXPECT_EQ(viewer.decoder.sizes().front(), (H264TestDecoder::Size{320, 640}));
  EXPECT_EQ(phone.recorderRuns().front(), "--output-format=h264 --size 320x640 --bit-rate 2000000 -");

  phone.setDisplay(1);
  const size_t before = viewer.decoder.sizes().size();
  ASSERT_TRUE(viewer.pumpUntil(
      [&] { return viewer.decoder.sizes().back() == H264TestDecoder::Size{640, 320}; }, 20s));
  // Ten more pictures after the turn, so the delimiter count is checked over pictures of both
  // sizes.
  ASSERT_TRUE(viewer.pumpUntil([&] { return viewer.decoder.sizes().size() >= before + 10; }, 20s));
  // The event channel must hold exactly these nine bytes after the one turn.
  EXPECT_EQ(viewer.events, (Bytes{9, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(phone.recorderRuns().back(), "--output-format=h264 --size 640x320 --bit-rate 2000000 -");
  // Every picture the client decoded came with its own delimiter.
  EXPECT_EQ(viewer.delimiters(), viewer.decoder.sizes().size());
}

TEST(Arm64Mirror, RestartsTheRecorderWhenItEnds) {
  ScreenRecordPhone phone;
  MirrorProcess mirror;
  // Each recorder stops after 15 pictures, so reaching 40 decoded pictures needs the mirror to
  // start it again.
  ASSERT_TRUE(mirror.start(phone, "15"));
  Viewer viewer;
  ASSERT_TRUE(viewer.connect(15s));
  // Three recorders' worth: the session went on past two ends.
  ASSERT_TRUE(viewer.pumpUntil([&] { return viewer.decoder.sizes().size() >= 40; }, 30s));
  // At least three runs, all with the same arguments, since the display is never turned.
  EXPECT_GE(phone.recorderRuns().size(), 3u);
  for (const auto& run : phone.recorderRuns())
    EXPECT_EQ(run, "--output-format=h264 --size 320x640 --bit-rate 2000000 -");
  EXPECT_EQ(viewer.delimiters(), viewer.decoder.sizes().size());
  // With the display never turned, the event channel stays empty.
  EXPECT_TRUE(viewer.events.empty());
}

}  // namespace
}  // namespace tavrin
