// The companion app and the USB launch parameters against the real adb
// server and tool, with simulated phones in network namespaces of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/CompanionApp.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/LaunchParams.h"
#include "launcher/setup/ResultCodes.h"
#include "tests/simphone/SimPhoneFixture.h"
#include "tests/support/TempDir.h"

namespace tavrin {
namespace {

// The real adb tool under the build's binary folder; the helper below runs it against the suite's
// adb server.
const std::string BIN = TAVRIN_BIN_DIR;

// One adb server serves the whole suite while each test gets its own host folder and its own
// simulated phones, so state on the server is the only thing shared between tests.
class PhoneApps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    adb = std::make_unique<test::AdbServer>();
    // The server's environment is exported with overwrite on, so every adb tool started later, by
    // the helper or by the code under test, reaches this server rather than any default one.
    for (const auto& [name, value] : adb->env()) setenv(name.c_str(), value.c_str(), 1);
  }
  static void TearDownTestSuite() { adb.reset(); }

  // The server's health is asserted per test, since a failed start in SetUpTestSuite cannot stop
  // the suite there.
  void SetUp() override {
    ASSERT_TRUE(adb->ok()) << adb->error();
    // A host folder whose name holds a blank, with the package file in it.
    hostDir = dir.file("Tavrin Host");
    ASSERT_EQ(mkdir(hostDir.c_str(), 0755), 0);
    ASSERT_TRUE(test::writeFile(hostDir + "/TavrinApp.apk", "package:com.mavek.tavrin\n"));
    // TAVRIN_HOME points companionPackagePath() at this folder, which InstallThenOpen checks.
    setenv("TAVRIN_HOME", hostDir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("TAVRIN_HOME");
    // The operations name no serial: every test starts with no phone attached.
    for (const auto& p : phones) adb->run({"disconnect", p->serial()});
  }

  // The phone is owned by the fixture, so the returned pointer stays valid to the end of the test
  // and teardown can disconnect it. A phone that failed to start is returned without being
  // attached; a failed attach is reported with the state adb gives for its serial.
  test::SimulatedPhone* phone(std::vector<std::string> env = {}) {
    test::SimulatedPhone::Options options;
    options.env = std::move(env);
    phones.push_back(std::make_unique<test::SimulatedPhone>(options));
    test::SimulatedPhone* p = phones.back().get();
    if (p->ok()) {
      EXPECT_TRUE(p->attach(*adb)) << p->serial() << " is " << adb->state(p->serial());
    }
    return p;
  }

  // Puts a tool of the test's own in place of one of the phone's.
  static void replaceTool(const test::SimulatedPhone& p, const std::string& name, const std::string& script) {
    // The existing tool is removed first so the script is written as a new file before it is made
    // executable.
    const std::string path = p.root() + "/system/bin/" + name;
    unlink(path.c_str());
    ASSERT_TRUE(test::writeFile(path, "#!/bin/sh\n" + script));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }

  // An inline static member lets the suite-wide server be defined inside the class.
  static inline std::unique_ptr<test::AdbServer> adb;
  AdbHelper helper{BIN + "/adbtool/adb"};
  test::TempDir dir;
  std::string hostDir;
  std::vector<std::unique_ptr<test::SimulatedPhone>> phones;
};

// GTEST_SKIP returns from the function it is in, so the macro must be used directly in a test body
// to skip the test.
#define SKIP_WITHOUT_PHONE(p) \
  if (!(p)->ok()) GTEST_SKIP() << (p)->skipReason()

TEST_F(PhoneApps, InstallThenOpen) {
  auto* p = phone();
  SKIP_WITHOUT_PHONE(p);
  EXPECT_FALSE(isCompanionInstalled(helper));
  // monkey finds nothing to launch yet.
  EXPECT_FALSE(openCompanion(helper));

  EXPECT_EQ(companionPackagePath(), hostDir + "/TavrinApp.apk");
  ASSERT_TRUE(installCompanion(helper));
  EXPECT_TRUE(isCompanionInstalled(helper));
  EXPECT_TRUE(openCompanion(helper));
  // The simulated phone records each package started by monkey in this file.
  EXPECT_EQ(test::readFile(p->root() + "/data/system/launched.list"), "com.mavek.tavrin\n");
  // Installing again: the adb tool decides; the simulated package manager accepts it.
  EXPECT_TRUE(installCompanion(helper));
}

// Older phones' tools report failures in their text and still end with 0.
TEST_F(PhoneApps, FailureTextsDespiteExitCodeZero) {
  auto* p = phone();
  SKIP_WITHOUT_PHONE(p);
  // pm install prints a Failure line yet exits 0, and pm list shows only another package, so the
  // companion never counts as installed.
  replaceTool(*p, "pm",
              "case \"$1\" in\n"
              "  install) printf '\\tpkg: %s\\nFailure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\\n' \"$2\" ;;\n"
              "  list) echo package:com.android.shell ;;\n"
              "esac\nexit 0\n");
  replaceTool(*p, "monkey",
              "echo '** Error: Unable to connect to activity manager; is the system running?'\nexit 0\n");
  std::string output;
  // The raw run succeeds with status 0, which shows that installCompanion has to judge by the
  // output text.
  ASSERT_EQ(helper.run({"install", companionPackagePath()}, output), 0) << output;
  EXPECT_FALSE(installCompanion(helper)) << output;
  EXPECT_FALSE(isCompanionInstalled(helper));
  EXPECT_FALSE(openCompanion(helper));
}

TEST_F(PhoneApps, NoPhoneMissingPackageOrTwoPhonesFail) {
  EXPECT_FALSE(isCompanionInstalled(helper));
  EXPECT_FALSE(installCompanion(helper));
  EXPECT_FALSE(openCompanion(helper));

  auto* first = phone();
  SKIP_WITHOUT_PHONE(first);
  // Both a path to a file that does not exist and an empty path fail before anything is installed.
  EXPECT_FALSE(installCompanion(helper, hostDir + "/Missing.apk"));
  EXPECT_FALSE(installCompanion(helper, ""));
  ASSERT_TRUE(installCompanion(helper));
  ASSERT_TRUE(isCompanionInstalled(helper));

  auto* second = phone();
  SKIP_WITHOUT_PHONE(second);
  // With two phones attached and no serial named, even the installed companion is not reported,
  // since the command cannot pick a phone.
  EXPECT_FALSE(isCompanionInstalled(helper));
  EXPECT_FALSE(openCompanion(helper));
}

TEST_F(PhoneApps, UsbLaunchParamsFromTheFirstPhone) {
  const std::string config = dir.file("Config.ini");
  ASSERT_TRUE(test::writeFile(config, "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\n"));
  StartParams params{};
  // With no phone attached the display cannot be read, so the preparation fails.
  EXPECT_EQ(fillUsbLaunchParams(params, helper, ConfigManager(config)), RESULT_PREPARE_FAILED);

  auto* first = phone({"TAVRIN_SIM_DISPLAY=1080x1920", "TAVRIN_SIM_ORIENTATION=1"});
  SKIP_WITHOUT_PHONE(first);
  auto* second = phone({"TAVRIN_SIM_DISPLAY=1440x2560", "TAVRIN_SIM_ORIENTATION=3"});
  SKIP_WITHOUT_PHONE(second);
  std::vector<std::string> listed;
  ASSERT_TRUE(helper.listToolDevices(listed));
  ASSERT_EQ(listed.size(), 2u);
  // Which phone supplies the display depends on the order adb lists them in, so the expectations
  // below follow that order.
  const bool firstListed = listed.front() == first->serial();

  params = StartParams{};
  ASSERT_EQ(fillUsbLaunchParams(params, helper, ConfigManager(config)), RESULT_OK);
  EXPECT_STREQ(params.host, "127.0.0.1");
  // The ports and the reserved field are fixed values; only the display comes from the phone and
  // only the video size from the config file.
  EXPECT_EQ(params.videoPort, 2539);
  EXPECT_EQ(params.daemonPort, 12347);
  EXPECT_EQ(params.reserved, 0);
  EXPECT_EQ(params.displayWidth, firstListed ? 1080 : 1440);
  EXPECT_EQ(params.displayHeight, firstListed ? 1920 : 2560);
  EXPECT_EQ(params.displayRotation, firstListed ? 1 : 3);
  EXPECT_EQ(params.videoWidth, 720);
  EXPECT_EQ(params.videoHeight, 1280);
}

}  // namespace
}  // namespace tavrin
