// The device console tool and the driver-install tool of AdbDriver/ on fake
// sysfs trees, and the launcher's probes reading them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "FakeUsbTree.h"
#include "launcher/setup/DriverProbe.h"
#include "launcher/setup/RunTool.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Tests the device console tool and the driver-install tool against a fake USB tree, and the
// DriverProbe that reads the console tool's output. FakeUsbTree builds sysfs and /dev folders; the
// fixture points TAVRIN_SYSFS_ROOT and TAVRIN_DEV_ROOT at them, and runTool passes that
// environment to the tool it runs. The probe's methods run devcon in the same way and parse its
// listing, so each case sets up the tree before calling them. The install tool writes a rules file
// into the folder named by TAVRIN_UDEV_RULES_DIR.
const std::string DRIVER_DIR = std::string(TAVRIN_BIN_DIR) + "/AdbDriver";
const std::string DEVCON = DRIVER_DIR + "/devcon";
const std::string DIFXCMD = DRIVER_DIR + "/DIFxCmd";
const std::string PACKAGE = DRIVER_DIR + "/android_winusb.inf";

// The tools read their roots from the environment, which runTool hands on.
class UsbTreeTest : public ::testing::Test {
 protected:
  // The roots are set before each test so every tool run from it reads the fake tree; the root hub
  // of bus 1 is added first because every addDevice call below names bus 1.
  void SetUp() override {
    setenv("TAVRIN_SYSFS_ROOT", tree.sysRoot().c_str(), 1);
    setenv("TAVRIN_DEV_ROOT", tree.devRoot().c_str(), 1);
    tree.addRootHub(1);
  }
  // The variables are cleared so that the roots do not leak into tests outside this fixture, which
  // run in the same process.
  void TearDown() override {
    unsetenv("TAVRIN_SYSFS_ROOT");
    unsetenv("TAVRIN_DEV_ROOT");
  }
  // Checks the exit code against expectedExit (0 unless given), prints the output when they
  // differ, and returns the output either way so callers can compare it.
  std::string devcon(std::vector<std::string> args, int expectedExit = 0) {
    std::string output;
    EXPECT_EQ(runTool(DEVCON, args, output), expectedExit) << output;
    return output;
  }

  FakeUsbTree tree;
  // Built on the same devcon path, so its answers come from the tree named by the environment at
  // the time of each call.
  DriverProbe probe{DEVCON};
};

}  // namespace

TEST_F(UsbTreeTest, ListsAPhoneWithItsInterfaces) {
  // An MTP interface numbered 0 and an adb interface numbered 1 give entries MI_00 and MI_01, with
  // instance ids "1-2:1.0" and "1-2:1.1"; the device itself takes the serial as its instance, so
  // three entries are counted.
  tree.addDevice("1-2", 1, 5, "18d1", "4ee7", "0123456789ABCDEF", {FakeUsbTree::mtp(0), FakeUsbTree::adb(1)}, true);
  EXPECT_EQ(devcon({"hwids", "*USB\\VID*"}),
            "USB\\VID_18D1&PID_4EE7\\0123456789ABCDEF\n"
            "    Name: Phone\n"
            "    Hardware IDs:\n"
            "        USB\\VID_18D1&PID_4EE7&REV_0440\n"
            "        USB\\VID_18D1&PID_4EE7\n"
            "    Compatible IDs:\n"
            "        USB\\DevClass_00&SubClass_00&Prot_00\n"
            "        USB\\DevClass_00&SubClass_00\n"
            "        USB\\DevClass_00\n"
            "        USB\\COMPOSITE\n"
            "USB\\VID_18D1&PID_4EE7&MI_00\\1-2:1.0\n"
            "    Name: USB Interface\n"
            "    Hardware IDs:\n"
            "        USB\\VID_18D1&PID_4EE7&REV_0440&MI_00\n"
            "        USB\\VID_18D1&PID_4EE7&MI_00\n"
            "    Compatible IDs:\n"
            "        USB\\MS_COMP_MTP\n"
            "        USB\\Class_06&SubClass_01&Prot_01\n"
            "        USB\\Class_06&SubClass_01\n"
            "        USB\\Class_06\n"
            "USB\\VID_18D1&PID_4EE7&MI_01\\1-2:1.1\n"
            "    Name: ADB Interface\n"
            "    Hardware IDs:\n"
            "        USB\\VID_18D1&PID_4EE7&REV_0440&MI_01\n"
            "        USB\\VID_18D1&PID_4EE7&MI_01\n"
            "    Compatible IDs:\n"
            "        USB\\Class_FF&SubClass_42&Prot_01\n"
            "        USB\\Class_FF&SubClass_42\n"
            "        USB\\Class_FF\n"
            "3 matching device(s) found.\n");
  // Only the adb interface matches its subclass; the instance pattern ignores case.
  EXPECT_EQ(devcon({"hwids", "*SubClass_42*"}).rfind("USB\\VID_18D1&PID_4EE7&MI_01\\1-2:1.1\n", 0), 0u);
  // The "@" form selects one instance id; the driver reads as running because the device was added
  // with its node.
  EXPECT_EQ(devcon({"status", "@usb\\vid_18d1&pid_4ee7&mi_01\\1-2:1.1"}),
            "USB\\VID_18D1&PID_4EE7&MI_01\\1-2:1.1\n    Name: ADB Interface\n    Driver is running.\n"
            "1 matching device(s) found.\n");
  // An unknown command, and hwids without a pattern, both end with exit code 3.
  devcon({"bogus", "x"}, 3);
  devcon({"hwids"}, 3);
}

// Each case shows how the probes combine: running follows only the first listed adb interface, so
// a second phone with a node does not count when the first has none.
TEST_F(UsbTreeTest, ProbesReadTheAttachedDevices) {
  struct Device {
    std::string name;
    int dev;
    std::vector<FakeUsbTree::Interface> interfaces;
    bool node;
  };
  struct Case {
    const char* what;
    std::vector<Device> devices;
    bool mtp;
    std::vector<std::string> adbIds;
    bool running;
  } cases[] = {
      {"nothing attached", {}, false, {}, false},
      {"adb interface with its node", {{"1-1", 3, {FakeUsbTree::adb(0)}, true}}, false,
       {"USB\\VID_18D1&PID_D002&MI_00\\1-1:1.0"}, true},
      {"adb interface without a node", {{"1-1", 3, {FakeUsbTree::adb(0)}, false}}, false,
       {"USB\\VID_18D1&PID_D002&MI_00\\1-1:1.0"}, false},
      {"MTP phone", {{"1-1", 3, {FakeUsbTree::mtp(0)}, true}}, true, {}, false},
      {"interface named MTP", {{"1-1", 3, {{0, 0xff, 0xff, 0x00, "MTP"}}, true}}, true, {}, false},
      {"MTP and adb", {{"1-1", 3, {FakeUsbTree::mtp(0), FakeUsbTree::adb(1)}, true}}, true,
       {"USB\\VID_18D1&PID_D002&MI_01\\1-1:1.1"}, true},
      {"two phones, the first without a node",
       {{"1-1", 3, {FakeUsbTree::adb(1)}, false}, {"1-4", 7, {FakeUsbTree::adb(1)}, true}}, false,
       {"USB\\VID_18D1&PID_D002&MI_01\\1-1:1.1", "USB\\VID_18D1&PID_D002&MI_01\\1-4:1.1"}, false},
      {"two phones, the first with a node",
       {{"1-1", 3, {FakeUsbTree::adb(1)}, true}, {"1-4", 7, {FakeUsbTree::adb(1)}, false}}, false,
       {"USB\\VID_18D1&PID_D002&MI_01\\1-1:1.1", "USB\\VID_18D1&PID_D002&MI_01\\1-4:1.1"}, true},
  };
  for (const auto& c : cases) {
    // A new tree per case keeps devices from earlier cases out of the listing; the environment is
    // repointed at it, and TearDown still clears it at the end.
    FakeUsbTree fresh;
    setenv("TAVRIN_SYSFS_ROOT", fresh.sysRoot().c_str(), 1);
    setenv("TAVRIN_DEV_ROOT", fresh.devRoot().c_str(), 1);
    fresh.addRootHub(1);
    for (const auto& d : c.devices) fresh.addDevice(d.name, 1, d.dev, "18d1", "d002", "", d.interfaces, d.node);
    std::vector<std::string> ids;
    // "No matching devices found" comes with exit code 0 and still means none.
    EXPECT_EQ(probe.listAdbInterfaces(ids), !c.adbIds.empty()) << c.what;
    EXPECT_EQ(ids, c.adbIds) << c.what;
    EXPECT_EQ(probe.hasAdbInterface(), !c.adbIds.empty()) << c.what;
    EXPECT_EQ(probe.hasMtpDevice(), c.mtp) << c.what;
    EXPECT_EQ(probe.isAdbDriverRunning(), c.running) << c.what;
  }
}

// With no USB bus the tool still exits 0, printing the "none found" line, and the probe reads that
// as no interface.
TEST_F(UsbTreeTest, NoUsbBusAtAll) {
  setenv("TAVRIN_SYSFS_ROOT", "/nonexistent-sysfs", 1);
  EXPECT_EQ(devcon({"hwids", "*USB\\VID*"}), "No matching devices found.\n");
  EXPECT_FALSE(probe.hasAdbInterface());
}

// A tool path that does not exist makes every probe answer false and the install fail, rather than
// raise an error.
TEST(DriverProbe, MissingToolReadsAsNothing) {
  DriverProbe missing("/nonexistent/AdbDriver/devcon");
  std::vector<std::string> ids;
  EXPECT_FALSE(missing.hasMtpDevice());
  EXPECT_FALSE(missing.listAdbInterfaces(ids));
  EXPECT_FALSE(missing.isAdbDriverRunning());
  EXPECT_FALSE(installDriver("/nonexistent/AdbDriver/DIFxCmd", PACKAGE));
}

// Only lines starting "USB\VID_" with the exact case are ids; indented lines and count lines are
// skipped and "\r" is dropped. A "No matching devices found." line fails the parse even after ids,
// as does empty text.
TEST(DriverProbe, InterfaceIdsFromAListing) {
  struct Case { std::string text; bool ok; std::vector<std::string> ids; } cases[] = {
      {"USB\\VID_1&PID_2&MI_01\\A\r\n    Name: x\r\n        USB\\VID_1&PID_2\r\nUSB\\VID_3\\B\r\n2 matching device(s) found.\r\n",
       true, {"USB\\VID_1&PID_2&MI_01\\A", "USB\\VID_3\\B"}},
      {"USB\\VID_1\\A\nUSB\\VID\nusb\\vid_9\\lower\n", true, {"USB\\VID_1\\A"}},  // 7 characters are not enough
      {"USB\\VID_1\\A\nNo matching devices found.\n", false, {}},
      {"", false, {}},
      {"1 matching device(s) found.\n", true, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    EXPECT_EQ(parseInterfaceIds(c.text, ids), c.ok) << c.text;
    // The ids are compared only on success; on failure their content is not part of the contract.
    if (c.ok) {
      EXPECT_EQ(ids, c.ids) << c.text;
    }
  }
}

// The package is copied byte for byte as 51-tavrin-adb.rules; "ff4201" is the adb interface class,
// subclass and protocol seen in the listing. The .tmp file must be gone once the install returns.
TEST(DriverInstall, WritesTheRulesIntoTheRulesFolder) {
  TempDir rules;
  setenv("TAVRIN_UDEV_RULES_DIR", rules.path().c_str(), 1);
  EXPECT_TRUE(installDriver(DIFXCMD, PACKAGE));
  std::string installed = readFile(rules.file("51-tavrin-adb.rules"));
  EXPECT_EQ(installed, readFile(PACKAGE));
  EXPECT_NE(installed.find("ff4201"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rules.file("51-tavrin-adb.rules.tmp")));

  // The host directory's tool and package (TAVRIN_HOME plays the host's folder).
  setenv("TAVRIN_HOME", TAVRIN_BIN_DIR, 1);
  std::filesystem::remove(rules.file("51-tavrin-adb.rules"));
  // With no arguments the tool and package are taken from the host folder, here TAVRIN_HOME.
  EXPECT_TRUE(installDriver());
  EXPECT_TRUE(std::filesystem::exists(rules.file("51-tavrin-adb.rules")));
  unsetenv("TAVRIN_HOME");

  std::string output;
  // The tool fails for a missing package, for one holding only a comment line, for an unknown
  // switch and for no arguments at all.
  EXPECT_NE(runTool(DIFXCMD, {"/i", rules.file("no-package.inf")}, output), 0);
  writeFile(rules.file("empty.inf"), "; nothing\n");
  EXPECT_NE(runTool(DIFXCMD, {"/i", rules.file("empty.inf")}, output), 0);
  EXPECT_NE(runTool(DIFXCMD, {"/x", PACKAGE}, output), 0);
  EXPECT_NE(runTool(DIFXCMD, {}, output), 0);
  // A rules folder that does not exist makes the install fail instead of creating it.
  setenv("TAVRIN_UDEV_RULES_DIR", rules.file("missing-folder").c_str(), 1);
  EXPECT_FALSE(installDriver(DIFXCMD, PACKAGE));
  unsetenv("TAVRIN_UDEV_RULES_DIR");
}
