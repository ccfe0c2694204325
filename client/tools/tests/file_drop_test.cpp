// Files dropped on the window reach a simulated phone through the real adb
// server: a package installed by its package manager, any other file under
// /sdcard/Download/, a refusal told in the phone's words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "client/tools/FileDrop.h"
#include "tests/simphone/SimPhoneFixture.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

// Checks planning and outcome wording without a phone: an upper-case .APK still counts as a
// package and keeps its name as written, and the package is pushed to DROP_PACKAGE_PATH, installed
// with replacement, then removed from there.
TEST(FileDrop, PlansAndOutcomes) {
  auto apk = planDrop("/home/me/Game.APK");
  EXPECT_TRUE(apk.install);
  EXPECT_EQ(apk.name, "Game.APK");
  EXPECT_EQ(apk.steps, (std::vector<std::vector<std::string>>{
                           {"push", "/home/me/Game.APK", DROP_PACKAGE_PATH},
                           {"shell", "pm", "install", "-r", DROP_PACKAGE_PATH},
                           {"shell", "rm", "-f", DROP_PACKAGE_PATH}}));
  // A name with a space stays one argument and lands under the same name in /sdcard/Download/.
  auto text = planDrop("/tmp/a b.txt");
  EXPECT_FALSE(text.install);
  EXPECT_EQ(text.steps, (std::vector<std::vector<std::string>>{{"push", "/tmp/a b.txt", "/sdcard/Download/a b.txt"}}));

  // The outcome is read from the output, not the status alone: status 0 with a Failure line, even
  // with CRLF endings, is still a refusal quoted without the line end, and status 255 with no
  // output means no answer.
  struct Case { int status; const char* output; const char* notice; } cases[] = {
      {0, "\tpkg: /data/local/tmp/x.apk\nSuccess\n", "Installed x.apk"},
      {1, "\tpkg: /data/local/tmp/x.apk\nFailure [INSTALL_FAILED_OLDER_SDK]\n",
       "Not installed x.apk: Failure [INSTALL_FAILED_OLDER_SDK]"},
      {0, "Performing Streamed Install\r\nFailure [INSTALL_FAILED_ALREADY_EXISTS]\r\n",
       "Not installed x.apk: Failure [INSTALL_FAILED_ALREADY_EXISTS]"},
      {255, "", "Not installed x.apk: the phone did not answer"},
  };
  for (const auto& c : cases) EXPECT_EQ(installOutcome("x.apk", c.status, c.output), c.notice) << c.output;
}

TEST(FileDrop, ReachesTheSimulatedPhone) {
  AdbServer adb;
  ASSERT_TRUE(adb.ok()) << adb.error();
  SimulatedPhone phone;
  // Skipped rather than failed where the simulated phone cannot run.
  if (!phone.ok()) GTEST_SKIP() << phone.skipReason();
  ASSERT_TRUE(phone.attach(adb));
  // The client's adb calls run with the launcher's environment.
  for (const auto& [name, value] : adb.env()) setenv(name.c_str(), value.c_str(), 1);
  // Points the client's adb at the simulated phone among the server's devices.
  setenv("ANDROID_SERIAL", phone.serial().c_str(), 1);

  TempDir dir;
  // The simulated phone answers from the file's contents, which give the installed and refused
  // notices expected below.
  writeFile(dir.file("Game.apk"), "package:com.example.game\n");
  writeFile(dir.file("Old.apk"), "refuse:INSTALL_FAILED_OLDER_SDK\n");
  std::string bytes = "line one\n";
  for (int i = 0; i < 70000; ++i) bytes += char(i * 7 % 256);  // binary, over one sync chunk
  writeFile(dir.file("notes.txt"), bytes);

  // Notices may arrive off the test thread, so the list is guarded.
  std::mutex m;
  std::vector<std::string> notices;
  auto notice = [&](const std::string& text) {
    std::lock_guard lock(m);
    notices.push_back(text);
  };
  {
    // The second argument says the phone is on the USB cable; the overWifi drop below passes
    // false.
    FileDrop drop(std::string(TAVRIN_BIN_DIR) + "/adbtool/adb", true, notice);
    for (const char* name : {"Game.apk", "notes.txt", "Old.apk"}) EXPECT_TRUE(drop.onDropFile(dir.file(name).c_str()));
  }  // waits for the three
  // Notices come in drop order, one per file.
  EXPECT_EQ(notices, (std::vector<std::string>{"Installed Game.apk", "Copied notes.txt to /sdcard/Download/",
                                               "Not installed Old.apk: Failure [INSTALL_FAILED_OLDER_SDK]"}));
  EXPECT_NE(readFile(phone.root() + "/data/system/packages.list").find("com.example.game"), std::string::npos);
  EXPECT_EQ(readFile(phone.root() + "/sdcard/Download/notes.txt"), bytes);
  // The staged package is gone after the install.
  EXPECT_FALSE(std::filesystem::exists(phone.root() + DROP_PACKAGE_PATH));

  notices.clear();
  {
    FileDrop overWifi(std::string(TAVRIN_BIN_DIR) + "/adbtool/adb", false, notice);
    overWifi.onDropFile(dir.file("Game.apk").c_str());
  }
  EXPECT_EQ(notices, (std::vector<std::string>{"Installing or copying a file needs the phone on the USB cable"}));
  // Later tests must not inherit this phone's serial.
  unsetenv("ANDROID_SERIAL");
}
