// Deployment to a phone over USB against the real adb server and tool, with
// simulated phones in network namespaces of their own running the real phone
// programs. The PC ends of the forwards are the fixed phone ports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "FakeUsbTree.h"
#include "common/protocol/DaemonProtocol.h"
#include "common/protocol/LittleEndian.h"
#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/DeploySession.h"
#include "launcher/setup/DriverProbe.h"
#include "launcher/setup/ResultCodes.h"
#include "launcher/setup/UsbCheck.h"
#include "platform/x11/X11Window.h"
#include "tests/simphone/SimPhoneFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Build output directory. The pushed phone programs are compared against the files in it.
const std::string BIN = TAVRIN_BIN_DIR;

// One caption and text pair that the session would show the user. It is recorded so tests can
// check exactly what was reported.
struct Message {
  std::string caption, text;
};

// One adb server and one host temporary folder are shared by the whole suite. Each test gets its
// own adb helper, config, log folder and message list.
class Deploy : public ::testing::Test {
 protected:
  // This must run before any fixture object exists, because config's initializer reads
  // host->file(). gtest calls it first.
  static void SetUpTestSuite() {
    adb = std::make_unique<test::AdbServer>();
    host = std::make_unique<test::TempDir>();
    // The tools adb and the helpers start inherit what the server needs.
    for (const auto& [name, value] : adb->env()) setenv(name.c_str(), value.c_str(), 1);
    // DeploySession's temporary copies land under TMPDIR. The first test checks that they start
    // with host->path() + "/TAVRIN".
    setenv("TMPDIR", host->path().c_str(), 1);
    // These three values come back later as "mirror start param: 720 1280 2000000" and as the
    // screen recorder's --size and --bit-rate.
    test::writeFile(host->file("Config.ini"),
                    "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\nDefaultVideoBitrate=2000000\n");
  }
  static void TearDownTestSuite() {
    adb.reset();
    host.reset();
  }

  // Every test needs the shared server. A failed start fails each test with the server's own
  // error.
  void SetUp() override { ASSERT_TRUE(adb->ok()) << adb->error(); }

  // Returns the phone even when it failed to start, so the caller can skip with its reason. It is
  // attached only when started. state is the adb state the attach should reach; the unauthorized
  // test passes "unauthorized". The log folder is added to the environment so the daemon's log
  // ends up in logs.
  std::unique_ptr<test::SimulatedPhone> phone(test::SimulatedPhone::Options options = {},
                                              const std::string& state = "device") {
    options.env.push_back("TAVRIN_LOG_DIR=" + logs.path());
    auto p = std::make_unique<test::SimulatedPhone>(options);
    if (p->ok()) {
      EXPECT_TRUE(p->attach(*adb, state)) << p->serial() << " is " << adb->state(p->serial());
    }
    return p;
  }

  // Messages go into messages instead of a dialog. Tests may substitute the program source to drop
  // or replace one embedded program.
  DeploySession session(const ResourceSource& programs = embeddedPrograms()) {
    return DeploySession(helper, programs, [this](const std::string& c, const std::string& t) {
      messages.push_back({c, t});
    });
  }

  std::string daemonLog() const { return test::readFile(logs.file("MavekLog.log")); }

  // Shared across the suite, inline so no out-of-class definition is needed. They are created in
  // SetUpTestSuite and reset in TearDownTestSuite.
  static inline std::unique_ptr<test::AdbServer> adb;
  static inline std::unique_ptr<test::TempDir> host;
  AdbHelper helper{BIN + "/adbtool/adb"};
  ConfigManager config{host->file("Config.ini")};
  test::TempDir logs;
  std::vector<Message> messages;
};

// The macro is a bare if, so it has to be used as a statement of its own.
#define SKIP_WITHOUT_PHONE(p) \
  if (!(p)->ok()) GTEST_SKIP() << (p)->skipReason()

// An empty or missing file never matches. Without this, two absent files would compare equal.
bool sameFile(const std::string& a, const std::string& b) {
  std::string x = test::readFile(a);
  return !x.empty() && x == test::readFile(b);
}

// Keeps only the permission bits. It returns 0 when stat fails, so a missing file also fails a
// 0755 check.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Little-endian 32-bit words, as the daemon's command data.
std::string words(std::initializer_list<int32_t> values) {
  // For example, words({1, -1}) gives 01 00 00 00 FF FF FF FF. Each value is cast to unsigned so
  // the shifts are defined for negative values.
  std::string out;
  for (int32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(uint32_t(v) >> (8 * i))));
  return out;
}

// The commands the daemon logged, in order of arrival.
std::vector<std::string> daemonCommands(const std::string& log) {
  // Takes the ten characters after each marker, such as "0x10000001". Searching again from at + 1
  // moves past the current match.
  std::vector<std::string> commands;
  const std::string marker = "Do work, CMD:";
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
    commands.push_back(log.substr(at + marker.size(), 10));
  return commands;
}

// The phone's display is an Xvfb screen at 720x1280, matching Config.ini. SDK 22 on x86_64 runs
// the x86_64 builds directly.
TEST_F(Deploy, UsbPreparationLetsTheClientMirrorAndDriveThePhone) {
  test::Xvfb screen(720, 1280);
  ASSERT_TRUE(screen.ok());
  auto p = phone({.unauthorized = false, .sdk = 22, .abi = "x86_64", .display = screen.display(),
                  .displaySockets = screen.socketDir(), .env = {}, .emulator = {}});
  SKIP_WITHOUT_PHONE(p);
  DeploySession s = session();
  ASSERT_EQ(prepareUsbPhone(s, config), RESULT_OK) << daemonLog();
  EXPECT_TRUE(s.ready());
  EXPECT_TRUE(messages.empty());

  // The programs as built, executable, in the phone's temporary folder.
  for (const char* name : {"tavrinmirror", "tavrininput", "tavrindaemon", "tavrincompanion"}) {
    SCOPED_TRACE(name);
    // The pushed copy must be byte for byte the built program, and mode 0755 so the phone can run
    // it.
    EXPECT_TRUE(sameFile(BIN + "/" + name, p->sandbox() + "/" + name));
    EXPECT_EQ(modeOf(p->sandbox() + "/" + name), 0755u);
  }
  // Their temporary copies on this computer stay behind.
  ASSERT_EQ(s.temporaryFiles().size(), 4u);
  for (const std::string& file : s.temporaryFiles()) {
    // rfind(prefix, 0) == 0 is a starts-with test. The copies were made under the TMPDIR set for
    // the suite.
    EXPECT_EQ(file.rfind(host->path() + "/TAVRIN", 0), 0u) << file;
    EXPECT_EQ(access(file.c_str(), F_OK), 0) << file;
  }
  // The daemon took the commands through the forward: stop both, start both.
  EXPECT_EQ(daemonCommands(daemonLog()),
            (std::vector<std::string>{"0x10000001", "0x10000004", "0x10000005", "0x10000002", "0x10000003"}));
  // The start values reach the daemon from Config.ini unchanged.
  EXPECT_NE(daemonLog().find("mirror start param: 720 1280 2000000"), std::string::npos);

  // The client's side: video and input on the PC's loopback.
  ASSERT_TRUE(p->waitListening(2539, 10s));
  // The forwards put 2539 (video) and 12347 (input) on this computer's loopback. waitListening
  // checks that the phone side serves them.
  ASSERT_TRUE(p->waitListening(12347, 10s));
  int video = test::connectLoopback(2539, 3s);
  ASSERT_GE(video, 0);
  // The capture server opens its event channel once the video has a client.
  ASSERT_TRUE(p->waitListening(2541, 10s));
  int events = test::connectLoopback(2541, 3s);
  ASSERT_GE(events, 0);
  // Five bytes are read, but only the first four are compared.
  unsigned char start[5] = {};
  ASSERT_TRUE(test::recvExact(video, start, sizeof start, 10s)) << test::readFile(logs.file("MirrorDebugLog.log"));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(start), 4), std::string("\0\0\0\1", 4));
  int input = test::connectLoopback(12347, 3s);
  ASSERT_GE(input, 0);
  char hello[5] = {};
  // The input server greets each client with these five bytes.
  ASSERT_TRUE(test::recvExact(input, hello, sizeof hello, 5s));
  EXPECT_EQ(std::string(hello, 5), "hello");
  for (int fd : {video, events, input}) close(fd);
}

// Both levels are refused with the same text. For x86_64, 26 is already outside the range, while
// the ARM cases below accept 29. messages is cleared so each level is counted alone.
TEST_F(Deploy, UnsupportedAndroidVersionIsToldAndNothingIsPushed) {
  for (int sdk : {20, 26}) {
    SCOPED_TRACE(sdk);
    messages.clear();
    auto p = phone({.unauthorized = false, .sdk = sdk, .abi = "x86_64", .display = {},
                    .displaySockets = {}, .env = {}, .emulator = {}});
    SKIP_WITHOUT_PHONE(p);
    DeploySession s = session();
    EXPECT_EQ(s.deployPrograms(), RESULT_DEPLOY_FAILED);
    EXPECT_FALSE(s.ready());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "Tavrin");
    EXPECT_EQ(messages[0].text, UNSUPPORTED_VERSION_TEXT);
    for (const char* name : {"tavrinmirror", "tavrininput", "tavrindaemon"})
      EXPECT_NE(access((p->sandbox() + "/" + name).c_str(), F_OK), 0) << name;
    EXPECT_TRUE(s.temporaryFiles().empty());
  }
}

TEST_F(Deploy, ProgramsFollowThePhonesProcessor) {
  if (embeddedPrograms().find(RESOURCE_MIRROR_ARM64).empty()) GTEST_SKIP() << "built without the arm64 programs";
  const std::string arm64 = BIN + "/../phone/arm64";
  // Without the armhf builds this stays empty, and the armeabi-v7a 23 case then expects a refusal.
  const std::string arm32 = embeddedPrograms().find(RESOURCE_MIRROR_ARMHF).empty() ? "" : BIN + "/../phone/armhf";
  struct Case {
    const char* abi;
    int sdk;
    std::string from;  // where the pushed programs come from; empty: refused
  } const cases[] = {
      {"arm64-v8a", 29, arm64},  // the screen-recorder builds serve levels past 25
      {"arm64-v8a", 21, arm64},
      {"arm64-v8a", 19, ""},  // no screenrecord yet
      {"x86_64", 23, BIN},
      {"armeabi-v7a", 23, arm32},
      {"armeabi-v7a", 19, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.abi) + " " + std::to_string(c.sdk));
    messages.clear();
    auto p = phone({.unauthorized = false, .sdk = c.sdk, .abi = c.abi, .display = {},
                    .displaySockets = {}, .env = {}, .emulator = {}});
    SKIP_WITHOUT_PHONE(p);
    DeploySession s = session();
    // An empty from means the combination is refused. Any other from means the pushed files must
    // equal those in that folder.
    EXPECT_EQ(s.deployPrograms(), c.from.empty() ? RESULT_DEPLOY_FAILED : RESULT_OK);
    for (const char* name : {"tavrinmirror", "tavrininput", "tavrindaemon", "tavrincompanion"}) {
      if (c.from.empty())
        EXPECT_NE(access((p->sandbox() + "/" + name).c_str(), F_OK), 0) << name;
      else
        EXPECT_TRUE(sameFile(c.from + "/" + name, p->sandbox() + "/" + name)) << name;
    }
    if (c.from.empty()) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, UNSUPPORTED_VERSION_TEXT);
    } else {
      EXPECT_TRUE(messages.empty());
    }
  }
}

// An ARM phone end to end, 64-bit and 32-bit: that processor's builds are
// pushed and run (through the emulator the simulated phone registers for its
// programs), the capture server serves the phone's screen recorder, and the
// client mirrors it.
struct ArmPhone {
  // abi is what the phone reports, and folder is where its builds are kept. mirrorResource is used
  // only to see whether they were embedded. An empty emulator string skips the case.
  const char* abi;
  const char* folder;
  int mirrorResource;
  const char* emulator;
};

class DeployArm : public Deploy, public ::testing::WithParamInterface<ArmPhone> {};

TEST_P(DeployArm, PhoneIsMirroredThroughItsScreenRecorder) {
  const ArmPhone& arm = GetParam();
  if (embeddedPrograms().find(arm.mirrorResource).empty()) GTEST_SKIP() << "built without the " << arm.folder << " programs";
  // The emulator path comes from the build, so it may be an empty string.
  if (!*arm.emulator) GTEST_SKIP() << "no emulator for " << arm.abi;
  test::Xvfb screen;
  ASSERT_TRUE(screen.ok());
  // SDK 29 is past 25, so the screen-recorder builds are chosen.
  auto p = phone({.unauthorized = false, .sdk = 29, .abi = arm.abi, .display = {}, .displaySockets = {}, .env = {},
                  .emulator = arm.emulator});
  SKIP_WITHOUT_PHONE(p);
  DeploySession s = session();
  ASSERT_EQ(prepareUsbPhone(s, config), RESULT_OK) << daemonLog();
  for (const char* name : {"tavrinmirror", "tavrininput", "tavrindaemon", "tavrincompanion"})
    EXPECT_TRUE(sameFile(BIN + "/../phone/" + arm.folder + "/" + name, p->sandbox() + "/" + name)) << name;
  // Waits 20 s here, against 10 s in the x86_64 test.
  ASSERT_TRUE(p->waitListening(2539, 20s)) << daemonLog();

  test::TempDir runtime;
  test::ChildProcess client;
  ASSERT_TRUE(client.start({BIN + "/TavrinMirrorClient", "127.0.0.1", "2539", "12347", "0", "1080", "1920", "0",
                            "720", "1280"},
                           {{"DISPLAY", screen.display()},
                            {"XDG_RUNTIME_DIR", runtime.path()},
                            {"TAVRIN_LOG_DIR", logs.path()},
                            {"TAVRIN_STATS_SERVER", ""}}));
  X11Display x(screen.display());
  // The recorder films a red screen; the video area is the window's left part.
  bool red = false;
  unsigned long window = 0;
  // Polls every 100 ms for up to 30 s. It retries while the window does not exist yet or cannot be
  // captured.
  for (auto end = std::chrono::steady_clock::now() + 30s; !red && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(100ms);
    auto found = x.findWindows("Tavrin", "SDL_app");
    if (found.empty()) continue;
    window = found.front();
    int w = 0, h = 0;
    auto px = x.capture(window, w, h);
    if (px.empty()) continue;
    // Samples the pixel at half height, 40% of the way across, which lies in the video area on the
    // left.
    uint32_t c = px[size_t(h / 2) * w + w * 4 / 10];
    // Read as 0xRRGGBB: red above 200 with green and blue below 60 counts as the filmed red
    // screen.
    red = (c >> 16 & 0xFF) > 200 && (c >> 8 & 0xFF) < 60 && (c & 0xFF) < 60;
  }
  EXPECT_TRUE(red) << test::readFile(logs.file("MirrorDebugLog.log"));
  // The recorder must have been started with Config.ini's size and bitrate, writing H.264 to
  // standard output.
  EXPECT_EQ(test::readFile(p->root() + "/data/system/screenrecord.log"),
            "--output-format=h264 --size 720x1280 --bit-rate 2000000 -\n");
  ASSERT_NE(window, 0u);
  // Closing the window must end the client with exit status 0.
  x.closeWindow(window);
  EXPECT_EQ(client.wait(10s), 0) << client.readAll(1s);
}

// The parameter names use the folder, so the tests are named .../arm64 and .../armhf.
INSTANTIATE_TEST_SUITE_P(Processors, DeployArm,
                         ::testing::Values(ArmPhone{"arm64-v8a", "arm64", RESOURCE_MIRROR_ARM64, TAVRIN_QEMU_AARCH64},
                                           ArmPhone{"armeabi-v7a", "armhf", RESOURCE_MIRROR_ARMHF, TAVRIN_QEMU_ARM}),
                         [](const auto& info) { return std::string(info.param.folder); });

// The embedded programs without one of them.
class MissingProgram : public ResourceSource {
 public:
  // number is the resource that will look empty. Every other resource is looked up in the embedded
  // programs.
  explicit MissingProgram(int number) : number_(number) {}
  std::span<const uint8_t> find(int number) const override {
    return number == number_ ? std::span<const uint8_t>() : embeddedPrograms().find(number);
  }

 private:
  int number_;
};

TEST_F(Deploy, CopyingStopsAtTheFirstFailure) {
  auto p = phone();
  SKIP_WITHOUT_PHONE(p);
  // The mirror is pushed before input. So the mirror exists on the phone, and nothing after input
  // (the daemon) is attempted. Only the mirror's temporary copy remains on this computer.
  MissingProgram programs(RESOURCE_INPUT);
  DeploySession s = session(programs);
  EXPECT_EQ(s.deployPrograms(), RESULT_DEPLOY_FAILED);
  EXPECT_FALSE(s.ready());
  EXPECT_EQ(access((p->sandbox() + "/tavrinmirror").c_str(), F_OK), 0);
  EXPECT_NE(access((p->sandbox() + "/tavrininput").c_str(), F_OK), 0);
  EXPECT_NE(access((p->sandbox() + "/tavrindaemon").c_str(), F_OK), 0);
  EXPECT_EQ(s.temporaryFiles().size(), 1u);
  EXPECT_TRUE(messages.empty());
}

TEST_F(Deploy, AForwardThatFailsStopsThePreparation) {
  auto p = phone();
  SKIP_WITHOUT_PHONE(p);
  // Binding 9091 here makes the forward of that port fail on this computer.
  test::Listener squatter(9091);  // the companion app's port, taken on this computer
  ASSERT_TRUE(squatter.ok());
  DeploySession s = session();
  EXPECT_EQ(prepareUsbPhone(s, config), RESULT_PREPARE_FAILED);
  // Forwarding comes before pushing, so nothing was pushed.
  EXPECT_NE(access((p->sandbox() + "/tavrinmirror").c_str(), F_OK), 0);
  std::string forwards;
  adb->run({"forward", "--list"}, &forwards);
  // The 2541 forward made before the failure stays in place. The 9191 forward, which would come
  // after 9091, is never made.
  EXPECT_NE(forwards.find(p->serial() + " tcp:2541 tcp:2541"), std::string::npos) << forwards;
  EXPECT_EQ(forwards.find("tcp:9191"), std::string::npos) << forwards;
}

// The embedded programs, but the phone daemon replaced by a script that
// answers on some starts only and otherwise hands over to the real daemon.
class FlakyDaemon : public ResourceSource {
 public:
  // realFrom is spliced after "$n ", so "-ge 2" produces "if [ $n -ge 2 ]". Every run appends a
  // line to "starts" next to the script; the line count is the start number. Runs that fail the
  // test just exit without answering.
  explicit FlakyDaemon(const char* realFrom)
      : script_(std::string("#!/bin/sh\n"
                            "dir=$(dirname \"$0\")\n"
                            "echo start >> \"$dir/starts\"\n"
                            "n=$(wc -l < \"$dir/starts\")\n"
                            "if [ $n ") + realFrom + " ]; then exec \"$dir/tavrindaemon.real\" \"$@\"; fi\n") {}
  // Only the daemon is swapped. Its bytes are the script text, pushed under the daemon's name.
  std::span<const uint8_t> find(int number) const override {
    if (number != RESOURCE_DAEMON) return embeddedPrograms().find(number);
    return {reinterpret_cast<const uint8_t*>(script_.data()), script_.size()};
  }

 private:
  std::string script_;
};

// Two starts are always made. With "-ge 2" the second one runs the real daemon and answers, so the
// result is true. With "-eq 1" only the first runs it, and its answer does not count, so the
// result is false.
TEST_F(Deploy, TheSecondDaemonStartDecides) {
  struct Case {
    const char* name;
    const char* realWhen;  // shell test on the start count
    bool started;
  };
  const Case cases[] = {
      {"answers from the second start on", "-ge 2", true},
      {"answers on the first start only", "-eq 1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = phone();
    SKIP_WITHOUT_PHONE(p);
    std::string real = p->sandbox() + "/tavrindaemon.real";
    // The script hands over to this file, so it must sit in the same folder and be executable.
    ASSERT_TRUE(test::writeFile(real, test::readFile(BIN + "/tavrindaemon")));
    chmod(real.c_str(), 0755);
    FlakyDaemon programs(c.realWhen);
    DeploySession s = session(programs);
    ASSERT_EQ(s.deployPrograms(), RESULT_OK);
    EXPECT_EQ(startPhoneDaemonTwice(s), c.started);
    EXPECT_EQ(test::readFile(p->sandbox() + "/starts"), "start\nstart\n");
    // Either way a daemon runs on the phone now.
    EXPECT_TRUE(p->waitListening(9191, 3s));
  }
}

// A phone daemon of the test's own on 127.0.0.1:9191 that refuses the
// commands it is told to and records what came.
class ScriptedDaemon {
 public:
  // listener_ is declared before thread_, so port 9191 is bound before serve() starts.
  explicit ScriptedDaemon(std::vector<uint32_t> refuse) : refuse_(std::move(refuse)), listener_(9191) {
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is checked between accepts. The 50 ms accept time-out lets the loop see it, so join
  // returns soon.
  ~ScriptedDaemon() {
    stop_ = true;
    thread_.join();
  }
  bool ok() const { return listener_.ok(); }
  // Returns a copy taken under the lock, because serve() may still be appending.
  std::vector<std::pair<uint32_t, std::string>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    while (!stop_) {
      int fd = listener_.accept(50ms);
      if (fd < 0) continue;
      uint8_t header[8];
      if (test::recvExact(fd, header, sizeof header, 2s)) {
        // The header is the command code followed by the payload length, both as little-endian
        // 32-bit values.
        uint32_t command = readLe32(header);
        std::string data(readLe32(header + 4), '\0');
        if (!data.empty()) test::recvExact(fd, data.data(), data.size(), 2s);
        {
          std::lock_guard lock(mutex_);
          received_.push_back({command, data});
        }
        // Any command not listed in refuse_ gets the success answer. Each connection carries
        // exactly one command.
        bool refused = std::find(refuse_.begin(), refuse_.end(), command) != refuse_.end();
        test::sendAll(fd, refused ? "CMDFAILED" : "CMDSUCCES", 9);
      }
      close(fd);
    }
  }

  std::vector<uint32_t> refuse_;
  test::Listener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  // Written by the serving thread and read by the test through received().
  std::vector<std::pair<uint32_t, std::string>> received_;  // guarded by mutex_
  std::thread thread_;
};

TEST_F(Deploy, DaemonConfigurationFollowsTheAnswers) {
  // The four start-mirror words are Config.ini's width, height and bitrate, then 30. Start-input
  // carries the single port word 12347.
  const std::string mirror = words({720, 1280, 2000000, 30});
  const std::string input = words({12347});
  using Sent = std::vector<std::pair<uint32_t, std::string>>;
  struct Case {
    const char* name;
    std::vector<uint32_t> refuse;
    int result;
    Sent sent;
  };
  const Case cases[] = {
      {"all accepted", {}, RESULT_OK,
       {{DAEMON_CMD_PING, ""}, {DAEMON_CMD_STOP_MIRROR, ""}, {DAEMON_CMD_STOP_INPUT, ""},
        {DAEMON_CMD_START_MIRROR, mirror}, {DAEMON_CMD_START_INPUT, input}}},
      {"stop-mirror refused: no stop-input, and on", {DAEMON_CMD_STOP_MIRROR}, RESULT_OK,
       {{DAEMON_CMD_PING, ""}, {DAEMON_CMD_STOP_MIRROR, ""}, {DAEMON_CMD_START_MIRROR, mirror},
        {DAEMON_CMD_START_INPUT, input}}},
      {"ping refused", {DAEMON_CMD_PING}, RESULT_DAEMON_NO_ANSWER, {{DAEMON_CMD_PING, ""}}},
      {"start-mirror refused", {DAEMON_CMD_START_MIRROR}, RESULT_DAEMON_SETUP_FAILED,
       {{DAEMON_CMD_PING, ""}, {DAEMON_CMD_STOP_MIRROR, ""}, {DAEMON_CMD_STOP_INPUT, ""},
        {DAEMON_CMD_START_MIRROR, mirror}}},
      {"start-input refused", {DAEMON_CMD_START_INPUT}, RESULT_DAEMON_SETUP_FAILED,
       {{DAEMON_CMD_PING, ""}, {DAEMON_CMD_STOP_MIRROR, ""}, {DAEMON_CMD_STOP_INPUT, ""},
        {DAEMON_CMD_START_MIRROR, mirror}, {DAEMON_CMD_START_INPUT, input}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case makes a new daemon on 9191. The previous one was destroyed at the end of the last
    // iteration.
    ScriptedDaemon daemon(c.refuse);
    ASSERT_TRUE(daemon.ok());
    EXPECT_EQ(configurePhoneDaemon("127.0.0.1", config), c.result);
    EXPECT_EQ(daemon.received(), c.sent);
  }
  // The last case's daemon is gone by now, so the connection fails and the result is no answer.
  EXPECT_EQ(configurePhoneDaemon("127.0.0.1", config), RESULT_DAEMON_NO_ANSWER);  // nobody listens

  // Settings the file does not give go out as -1.
  ScriptedDaemon daemon({});
  // The file does not exist, so width, height and bitrate are sent as -1. The fourth word is still
  // 30.
  ConfigManager empty(host->file("missing.ini"));
  EXPECT_EQ(configurePhoneDaemon("127.0.0.1", empty), RESULT_OK);
  auto sent = daemon.received();
  ASSERT_EQ(sent.size(), 5u);
  // Entry 3 is start-mirror, after ping and the two stops.
  EXPECT_EQ(sent[3].second, words({-1, -1, -1, 30}));
}

TEST_F(Deploy, TwoPhonesAttachedOnlyTheFirstIsPrepared) {
  auto a = phone();
  SKIP_WITHOUT_PHONE(a);
  auto b = phone();
  SKIP_WITHOUT_PHONE(b);
  DeploySession s = session();
  ASSERT_EQ(prepareUsbPhone(s, config), RESULT_OK) << daemonLog();
  ASSERT_EQ(s.serials().size(), 2u);
  // The order of serials depends on adb's listing. The test takes it from the session rather than
  // assuming a's place.
  const bool aFirst = s.serials()[0] == a->serial();
  test::SimulatedPhone& first = aFirst ? *a : *b;
  test::SimulatedPhone& second = aFirst ? *b : *a;
  EXPECT_EQ(s.serials()[0], first.serial());
  for (const char* name : {"tavrinmirror", "tavrininput", "tavrindaemon"}) {
    EXPECT_EQ(access((first.sandbox() + "/" + name).c_str(), F_OK), 0) << name;
    EXPECT_NE(access((second.sandbox() + "/" + name).c_str(), F_OK), 0) << name;
  }
  // The daemon that took the commands runs on the first phone.
  EXPECT_TRUE(first.waitListening(9191, 3s));
  EXPECT_FALSE(second.listening(9191));
  // Only one set of five commands reached a daemon.
  EXPECT_EQ(daemonCommands(daemonLog()).size(), 5u);
}

// The phone is attached as unauthorized, so adb never lists it as a usable device.
TEST_F(Deploy, UnauthorizedPhoneIsReportedNotDeployed) {
  auto p = phone({.unauthorized = true, .sdk = 22, .abi = "x86_64", .display = {},
                  .displaySockets = {}, .env = {}, .emulator = {}}, "unauthorized");
  SKIP_WITHOUT_PHONE(p);
  DriverProbe probe(BIN + "/AdbDriver/devcon");
  struct Case {
    const char* name;
    bool adbInterface;
    int result;
  };
  const Case cases[] = {
      {"adb interface with its node", true, RESULT_UNAUTHORIZED},
      {"no adb interface", false, RESULT_NO_DEVICE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // checkUsb reads the fake sysfs and /dev trees through the two variables. A tree with an adb
    // interface gives RESULT_UNAUTHORIZED, and one without gives RESULT_NO_DEVICE.
    test::FakeUsbTree tree;
    tree.addRootHub(1);
    if (c.adbInterface)
      tree.addDevice("1-2", 1, 5, "18d1", "4ee7", "SIMPHONE01", {test::FakeUsbTree::adb(0)}, true);
    setenv("TAVRIN_SYSFS_ROOT", tree.sysRoot().c_str(), 1);
    setenv("TAVRIN_DEV_ROOT", tree.devRoot().c_str(), 1);
    EXPECT_EQ(checkUsb(helper, probe), c.result);
  }
  // Later tests must see the real trees again.
  unsetenv("TAVRIN_SYSFS_ROOT");
  unsetenv("TAVRIN_DEV_ROOT");

  // No phone to deploy to, and no word about its Android version.
  DeploySession s = session();
  // With no usable phone, deployment never starts. The Android version is not asked for, so no
  // message is shown, and forwarding finds no device.
  EXPECT_EQ(s.deployPrograms(), RESULT_DEPLOY_NOT_STARTED);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(s.forwardPorts(), RESULT_NO_DEVICE);
}

}  // namespace
}  // namespace tavrin
