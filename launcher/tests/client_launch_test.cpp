// Starting the client (a stand-in with a window under a private Xvfb), and
// the launch parameters read from "dumpsys input".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/ClientLauncher.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/ResultCodes.h"
#include "launcher/setup/LaunchParams.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string STANDIN = TAVRIN_TEST_BIN_DIR "/client_standin";

struct Display {
  int32_t width = -2, height = -2, rotation = -2;
  bool operator==(const Display&) const = default;
};

TEST(DumpsysDisplay, ViewportLine) {
  const std::string viewport =
      "    Viewport: displayId=0, orientation=1, logicalFrame=[0, 0, 1920, 1080], "
      "physicalFrame=[0, 0, 1920, 1080], deviceSize=[1080, 1920]\n";
  struct Case {
    const char* name;
    std::string text;
    bool found;
    Display display;
  } cases[] = {
      {"one line", "Input Manager State:\n" + viewport + "Input Dispatcher State:\n", true, {1080, 1920, 1}},
      {"the first of two", viewport + "    Viewport: orientation=0, deviceSize=[720, 1280]\n", true, {1080, 1920, 1}},
      {"CR LF line ends", "a\r\n    Viewport: orientation=2, deviceSize=[1440, 2560]\r\n", true, {1440, 2560, 2}},
      {"no viewport", "INPUT MANAGER (dumpsys input)\n  SurfaceOrientation: 1\n  deviceSize=[1080, 1920]\n", false, {}},
      {"parts on separate lines", "    Viewport: displayId=0, orientation=1\n    deviceSize=[1080, 1920]\n", false, {}},
      {"size before orientation", "    Viewport: deviceSize=[1080, 1920] orientation=1\n", false, {}},
      {"empty", "", false, {}},
      {"huge number saturates", "Viewport: orientation=1 deviceSize=[99999999999999999999, 1920]", true,
       {2147483647, 1920, 1}},
      {"repeated parts: the last orientation before the last size",
       "Viewport: orientation=1 deviceSize=[1, 2] orientation=3 deviceSize=[5, 6] orientation=2", true, {5, 6, 3}},
      {"a size with no orientation before it", "Viewport: deviceSize=[5, 6] orientation=2", false, {}},
      // A tool's line of any length is read in one pass; a pattern that
      // recursed per character ran out of stack on such a line.
      {"a megabyte-long line", "Viewport: orientation=1 " + std::string(1 << 20, 'x') + " deviceSize=[720, 1280]\n",
       true, {720, 1280, 1}},
      {"a megabyte-long line without a size", "Viewport: orientation=1" + std::string(1 << 20, ' ') + "\n", false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Display d;
    EXPECT_EQ(parseDisplayFromDumpsys(c.text, &d.width, &d.height, &d.rotation), c.found);
    EXPECT_EQ(d, c.display);
  }
}

// An adb tool that lists a phone and then, asked for the screen, never ends
// or never stops writing: the step fails by its deadline with its result code.
TEST(DumpsysDisplay, StalledOrEndlessToolFailsTheStep) {
  struct Case {
    const char* what;
    const char* shell;
  } cases[] = {
      {"never closes", "exec sleep 60"},
      {"writes without end", "exec yes 'Viewport: padding'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string tool = dir.file("adb");
    ASSERT_TRUE(test::writeFile(tool, std::string("#!/bin/sh\ncase \"$*\" in\n  devices) printf 'SERIAL1\\tdevice\\n';;\n"
                                                  "  *shell*) ") + c.shell + ";;\nesac\n"));
    chmod(tool.c_str(), 0755);
    AdbHelper adb(tool, {.query = 400ms});
    ConfigManager config(dir.file("Config.ini"));
    StartParams params{};
    auto began = Clock::now();
    EXPECT_EQ(fillUsbLaunchParams(params, adb, config), RESULT_PREPARE_FAILED);
    EXPECT_LT(Clock::now() - began, 5s);
  }
}

StartParams usbParams() {
  StartParams p{};
  snprintf(p.host, sizeof p.host, "%s", "127.0.0.1");
  p.videoPort = 2539;
  p.daemonPort = 12347;
  p.reserved = 0;
  p.displayWidth = 1080;
  p.displayHeight = 1920;
  p.displayRotation = 1;
  p.videoWidth = 720;
  p.videoHeight = 1280;
  return p;
}

TEST(ClientArguments, UsbSession) {
  EXPECT_EQ(clientArguments("/opt/Tavrin app/TavrinMirrorClient", usbParams()),
            (std::vector<std::string>{"/opt/Tavrin app/TavrinMirrorClient", "127.0.0.1", "2539", "12347", "0",
                                      "1080", "1920", "1", "720", "1280"}));
  // A host filling all 16 bytes has no terminator in the record.
  StartParams p = usbParams();
  memcpy(p.host, "255.255.255.2555", 16);
  EXPECT_EQ(clientArguments("c", p)[1], "255.255.255.2555");
}

class ClientLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(screen.ok());
    setenv("DISPLAY", screen.display().c_str(), 1);
    // A host folder whose name holds a blank, the client in it.
    hostDir = dir.file("Tavrin Host");
    ASSERT_EQ(mkdir(hostDir.c_str(), 0755), 0);
    ASSERT_EQ(symlink(STANDIN.c_str(), (hostDir + "/TavrinMirrorClient").c_str()), 0);
    setenv("TAVRIN_HOME", hostDir.c_str(), 1);
    setenv("STANDIN_ARGS_FILE", dir.file("args").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name : {"TAVRIN_HOME", "STANDIN_ARGS_FILE", "STANDIN_WINDOW", "STANDIN_WINDOW_AFTER_MS",
                             "STANDIN_LIFE_MS", "STANDIN_EXIT"})
      unsetenv(name);
  }

  test::Xvfb screen;
  test::TempDir dir;
  std::string hostDir;
};

TEST_F(ClientLaunch, WaitsForTheSessionAndGivesItsExitCode) {
  setenv("STANDIN_LIFE_MS", "1000", 1);
  for (int code : {0, -1, 3}) {
    SCOPED_TRACE(code);
    setenv("STANDIN_EXIT", std::to_string(code).c_str(), 1);
    EXPECT_FALSE(isClientWindowOpen());
    auto began = Clock::now();
    auto session = std::async(std::launch::async, [] { return startClient(usbParams()); });
    // The window shows while startClient waits.
    bool seen = false;
    while (!seen && session.wait_for(20ms) != std::future_status::ready) seen = isClientWindowOpen();
    EXPECT_TRUE(seen);
    EXPECT_EQ(session.get(), code);
    EXPECT_GE(Clock::now() - began, 1000ms);
    EXPECT_FALSE(isClientWindowOpen());
  }
  // One argument per field, the path with its blank whole.
  EXPECT_EQ(test::readFile(dir.file("args")),
            hostDir + "/TavrinMirrorClient\n127.0.0.1\n2539\n12347\n0\n1080\n1920\n1\n720\n1280\n");
}

TEST_F(ClientLaunch, TheWindowIsLookedForWhileTheClientRuns) {
  // A window that shows late, as on a loaded machine: the session is still
  // watched to its end.
  setenv("STANDIN_WINDOW_AFTER_MS", "1500", 1);
  setenv("STANDIN_LIFE_MS", "1000", 1);
  setenv("STANDIN_EXIT", "3", 1);
  EXPECT_EQ(startClient(usbParams()), 3);

  // A client that ends without ever showing one: 0 once it has ended, and
  // nothing of it left to reap.
  setenv("STANDIN_WINDOW", "0", 1);
  setenv("STANDIN_LIFE_MS", "1500", 1);
  setenv("STANDIN_EXIT", "-1", 1);
  auto began = Clock::now();
  EXPECT_EQ(startClient(usbParams()), 0);
  EXPECT_GE(Clock::now() - began, 1400ms);
  const pid_t client = lastClientProcess();
  ASSERT_GT(client, 0);
  EXPECT_EQ(kill(client, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(ClientLaunch, MissingProgramGivesZeroAtOnce) {
  unlink((hostDir + "/TavrinMirrorClient").c_str());
  auto began = Clock::now();
  EXPECT_EQ(startClient(usbParams()), 0);
  // Well under the second a started client is watched for, on a busy machine too.
  EXPECT_LT(Clock::now() - began, 700ms);
}

TEST_F(ClientLaunch, UpdaterStartsAndIsNotOurChild) {
  const std::string marker = dir.file("updater ran");
  ASSERT_TRUE(test::writeFile(hostDir + "/TavrinUpdate",
                              "#!/bin/sh\necho \"$# $$\" > \"" + marker + "\"\nsleep 0.5\n"));
  ASSERT_EQ(chmod((hostDir + "/TavrinUpdate").c_str(), 0755), 0);
  startUpdater();
  auto deadline = Clock::now() + 5s;
  while (test::readFile(marker).empty() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  int arguments = -1, pid = 0;
  ASSERT_EQ(sscanf(test::readFile(marker).c_str(), "%d %d", &arguments, &pid), 2);
  EXPECT_EQ(arguments, 0);
  // Not this process's child: nothing of it is left here to reap.
  std::string status = test::readFile("/proc/" + std::to_string(pid) + "/status");
  EXPECT_EQ(status.find("\nPPid:\t" + std::to_string(getpid()) + "\n"), std::string::npos) << status;
  // A missing updater is ignored.
  unlink((hostDir + "/TavrinUpdate").c_str());
  startUpdater();
}

}  // namespace
}  // namespace tavrin
