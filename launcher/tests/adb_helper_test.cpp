// AdbHelper, the port owner and the USB check against the real adb tool and
// server, on a private server port, with fake sysfs trees for the USB side.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <sys/utsname.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>

#include "FakeUsbTree.h"
#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/DriverProbe.h"
#include "launcher/setup/ResultCodes.h"
#include "launcher/setup/UsbCheck.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Subreaper.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

const std::string ADB_TOOL = std::string(TAVRIN_BIN_DIR) + "/adbtool/adb";
const std::string DEVCON = std::string(TAVRIN_BIN_DIR) + "/AdbDriver/devcon";
const std::string SQUATTER = std::string(TAVRIN_TEST_BIN_DIR) + "/port_squatter";

// The port holder under the adb's executable name, copied once per test run.
std::string adbNamedSquatter() {
  static TempDir dir;
  std::string copy = dir.file("adb");
  std::error_code ignored;
  if (std::filesystem::copy_file(SQUATTER, copy, ignored)) chmod(copy.c_str(), 0755);
  return copy;
}

bool kernelListsBoundSockets() {
  utsname name{};
  int major = 0, minor = 0;
  if (uname(&name) != 0 || sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 6 || (major == 6 && minor >= 8);
}

// Everything adb and the device console tool read from the environment,
// set in this process so the tools the helpers start inherit it.
class RealAdb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reaper.ok());
    port = freePort();
    if (const char* h = getenv("HOME")) oldHome = h;
    setenv("HOME", home.path().c_str(), 1);
    setenv("TMPDIR", home.path().c_str(), 1);  // the server's log file
    setenv("ADB_EMU", "0", 1);                 // no scan of emulator ports, which may be our listeners
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
    useTree(tree);
  }

  void TearDown() override {
    std::string output;
    adb.run({"kill-server"}, output);
    for (pid_t server : Subreaper::children("adb")) Subreaper::waitExit(server, 5s);
    for (const char* name : {"TMPDIR", "ADB_EMU", "ANDROID_ADB_SERVER_PORT", "TAVRIN_SYSFS_ROOT", "TAVRIN_DEV_ROOT"})
      unsetenv(name);
    if (oldHome.empty()) unsetenv("HOME");
    else setenv("HOME", oldHome.c_str(), 1);
  }

  static void useTree(const FakeUsbTree& t) {
    setenv("TAVRIN_SYSFS_ROOT", t.sysRoot().c_str(), 1);
    setenv("TAVRIN_DEV_ROOT", t.devRoot().c_str(), 1);
  }

  // A process holding ADDRESS:PORT, listening or only bound.
  static void hold(ChildProcess& child, const std::string& address, int port, const char* mode,
                   const std::string& program = SQUATTER) {
    ASSERT_TRUE(child.start({program, address, std::to_string(port), mode}));
    ASSERT_EQ(child.readLine(5s), "ready");
  }

  Subreaper reaper;  // adopts the servers adb starts; destroyed last, ends any left
  TempDir home;
  FakeUsbTree tree;
  std::string oldHome;
  int port = 0;
  AdbHelper adb{ADB_TOOL};
  DriverProbe probe{DEVCON};
};

}  // namespace

TEST_F(RealAdb, NothingAttached) {
  EXPECT_TRUE(adb.startServer());  // starts it, "* daemon started successfully"
  std::string output;
  EXPECT_EQ(adb.run({"start-server"}, output), 0);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(adb.startServer());  // already running: says nothing

  std::vector<std::string> serials;
  EXPECT_TRUE(adb.listToolDevices(serials));
  EXPECT_TRUE(serials.empty());
  EXPECT_FALSE(adb.hasToolDevice());
  EXPECT_FALSE(adb.isUnauthorized());
  EXPECT_FALSE(adb.daemonFailedToStart());
  EXPECT_TRUE(adb.hostServicesKnown());
  EXPECT_EQ(checkUsb(adb, probe), RESULT_NO_DEVICE);

  pid_t server = adb.findPortOwner();
  ASSERT_GT(server, 0);
  EXPECT_EQ(processName(server), "adb");
}

TEST_F(RealAdb, UsbCheckNamesWhatStandsInTheWay) {
  ASSERT_TRUE(adb.startServer());
  struct Case {
    const char* what;
    std::vector<FakeUsbTree::Interface> interfaces;
    bool node;
    int expected;
  } cases[] = {
      {"MTP phone", {FakeUsbTree::mtp(0)}, true, RESULT_MTP_ONLY},
      {"adb interface, node missing", {FakeUsbTree::mtp(0), FakeUsbTree::adb(1)}, false, RESULT_DRIVER_NOT_RUNNING},
      // Reachable interface, working server, yet no phone in adb's list.
      {"adb interface, node present", {FakeUsbTree::adb(1)}, true, RESULT_FAILED},
  };
  for (const auto& c : cases) {
    FakeUsbTree t;
    t.addRootHub(1);
    t.addDevice("1-1", 1, 4, "18d1", "4ee7", "SERIAL1", c.interfaces, c.node);
    useTree(t);
    EXPECT_EQ(checkUsb(adb, probe), c.expected) << c.what;
  }
}

TEST_F(RealAdb, ServerPortHeldByAnotherProgramIsRepaired) {
  // Neighbours that must not be taken for the owner: same port on another
  // loopback address, another port on the same address.
  ChildProcess otherAddress, otherPort, squatter;
  hold(otherAddress, "127.0.0.2", port, "listen");
  hold(otherPort, "127.0.0.1", freePort(), "listen");
  EXPECT_EQ(adb.findPortOwner(), 0);

  // Bound without listening: adb cannot connect, starts a server, and that
  // server cannot take the port.
  hold(squatter, "127.0.0.1", port, "bind", adbNamedSquatter());
  if (!kernelListsBoundSockets()) GTEST_SKIP() << "this kernel does not list bound-only sockets (before 6.8)";
  EXPECT_FALSE(adb.startServer());
  std::string text = adb.toolDevicesText();
  EXPECT_NE(text.find("* failed to start daemon"), std::string::npos) << text;
  EXPECT_TRUE(adb.daemonFailedToStart());

  tree.addDevice("1-1", 1, 4, "18d1", "4ee7", "SERIAL1", {FakeUsbTree::adb(1)}, true);
  EXPECT_EQ(checkUsb(adb, probe), RESULT_ADB_SERVER_FAILED);

  // Only an adb is ended: this holder is an adb by name.
  EXPECT_EQ(adb.findPortOwner(), squatter.pid());
  EXPECT_TRUE(adb.repairServer());
  EXPECT_EQ(squatter.wait(5s), 128 + SIGKILL);
  EXPECT_TRUE(otherAddress.running());
  EXPECT_TRUE(otherPort.running());

  pid_t server = adb.findPortOwner();
  ASSERT_GT(server, 0);
  EXPECT_EQ(processName(server), "adb");
  EXPECT_EQ(checkUsb(adb, probe), RESULT_FAILED);  // the server works now; still no phone listed
}

TEST_F(RealAdb, ListeningHolderIsEndedOnlyWhenItIsAnAdb) {
  // A listener that never answers would hold every adb call, so the repair
  // comes before any of them. An unrelated server on the port is the user's
  // and is named, never ended.
  struct Case {
    const char* what;
    std::string program;
    bool ended;
  } cases[] = {
      {"another program", SQUATTER, false},
      {"an adb", adbNamedSquatter(), true},
  };
  tree.addDevice("1-1", 1, 4, "18d1", "4ee7", "SERIAL1", {FakeUsbTree::adb(1)}, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess holder;
    hold(holder, "127.0.0.1", port, "listen", c.program);
    EXPECT_EQ(adb.findPortOwner(), holder.pid());
    EXPECT_EQ(adb.otherPortHolder(), c.ended ? "" : "port_squatter");
    if (!c.ended) {
      // The phone's check tells the held port, not "adb lists no phone".
      AdbHelper quick(ADB_TOOL, {.query = 500ms});
      EXPECT_EQ(checkUsb(quick, probe), RESULT_ADB_SERVER_FAILED);
      EXPECT_TRUE(holder.running());
    }
    std::string name;
    EXPECT_EQ(adb.repairServer(&name), c.ended);
    if (c.ended) {
      EXPECT_EQ(holder.wait(5s), 128 + SIGKILL);
      EXPECT_EQ(name, "");
      EXPECT_TRUE(adb.startServer());
    } else {
      EXPECT_TRUE(holder.running());
      EXPECT_EQ(name, "port_squatter");
      EXPECT_EQ(adb.findPortOwner(), holder.pid());
    }
  }
}

TEST_F(RealAdb, RepairWithoutOwnerFails) {
  EXPECT_EQ(adb.findPortOwner(), 0);
  EXPECT_FALSE(adb.repairServer());
}

TEST(AdbHelper, MissingToolReadsAsFailed) {
  AdbHelper missing("/nonexistent/adbtool/adb");
  std::vector<std::string> serials;
  EXPECT_FALSE(missing.listToolDevices(serials));
  EXPECT_FALSE(missing.startServer());
  EXPECT_FALSE(missing.hasToolDevice());
  EXPECT_FALSE(missing.isUnauthorized());
  EXPECT_FALSE(missing.daemonFailedToStart());
  EXPECT_TRUE(missing.hostServicesKnown());  // the error text names no unknown service
  EXPECT_FALSE(missing.forward("X", 1, 2));
}

TEST(AdbHelper, DeviceListing) {
  struct Case { std::string text; bool ok; std::vector<std::string> serials; } cases[] = {
      {"List of devices attached\nABC123\tdevice\nemulator-5554\tdevice\nDEF\tunauthorized\nGHI\toffline\n\n", true,
       {"ABC123"}},
      {"List of devices attached\r\nABC\tdevice\r\nXYZ\tdevice\r\n\r\n", true, {"ABC", "XYZ"}},
      {"List of devices attached\nA\tdevice\r\r\nB\tdevices\nC device\nD\tdevice\tusb:1-1\n", true, {"D"}},
      {"List of devices attached\n\n", true, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> serials;
    EXPECT_EQ(parseToolDevices(c.text, serials), c.ok) << c.text;
    EXPECT_EQ(serials, c.serials) << c.text;
  }
  EXPECT_TRUE(showsFailedDaemonStart("ADB server didn't ACK\n* failed to start daemon\nerror: cannot connect"));
  EXPECT_TRUE(showsFailedDaemonStart("* failed to start daemon *\r\n"));
  EXPECT_FALSE(showsFailedDaemonStart("* daemon started successfully\n"));
}

