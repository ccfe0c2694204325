/*
 * Checks how video settings are read from Config.ini, which file is used when both the host
 * folder's and the user's XDG_CONFIG_HOME copy exist, how the TAVRIN_MAX_SIZE and TAVRIN_BIT_RATE
 * values reshape them, how a chosen phone narrows serial lists and adb arguments, and where the
 * host folder is found. The code under test reads TAVRIN_HOME, XDG_CONFIG_HOME and the override
 * variables from the process environment, so each test that sets them unsets them at its end to
 * keep later tests unaffected.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/HostDirectory.h"
#include "launcher/setup/PhoneChoice.h"
#include "launcher/setup/VideoOverrides.h"
#include "platform/DynamicLibrary.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace tavrin {
// Declared in the type's own namespace so gtest finds it by argument-dependent lookup and prints a
// failing VideoSettings as (width, height, bitRate).
void PrintTo(const VideoSettings& s, std::ostream* os) {
  *os << "(" << s.width << ", " << s.height << ", " << s.bitRate << ")";
}
}  // namespace tavrin

// Section and key names match regardless of case, CR LF line ends and blanks around the value are
// accepted, and a leading plus sign parses; "12px" yields its leading 12, "fast" yields 0, and a
// key outside [DEFAULT] is left unset as -1.
TEST(ConfigManager, ReadsTheVideoSettings) {
  TempDir dir;
  struct Case { const char* content; VideoSettings expected; } cases[] = {
      {"[DEFAULT]\nDefaultVideoWidth=720\n", {720, -1, -1}},
      {"[default]\r\ndefaultvideowidth = 1080\r\nDEFAULTVIDEOHEIGHT=  1920\r\nDefaultVideoBitrate=+8000000\r\n",
       {1080, 1920, 8000000}},
      {"[DEFAULT]\nDefaultVideoWidth=-5\nDefaultVideoHeight=12px\nDefaultVideoBitrate=fast\n", {-5, 12, 0}},
      {"[OTHER]\nDefaultVideoWidth=720\n", {-1, -1, -1}},
      {"", {-1, -1, -1}},
  };
  // Every case rewrites the same file, so nothing carries over from the previous case's content.
  for (const auto& c : cases) {
    writeFile(dir.file("Config.ini"), c.content);
    EXPECT_EQ(ConfigManager(dir.file("Config.ini")).videoSettings(), c.expected) << c.content;
  }
  EXPECT_EQ(ConfigManager(dir.file("absent.ini")).videoSettings(), (VideoSettings{-1, -1, -1}));
}

// TAVRIN_HOME locates the shipped file and XDG_CONFIG_HOME the user's tavrin/Config.ini; the
// user's file is chosen only once a regular file exists there.
TEST(ConfigManager, TheUsersOwnFileReplacesTheShippedOne) {
  TempDir host, config;
  setenv("TAVRIN_HOME", host.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  writeFile(host.file("Config.ini"), "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\n");
  EXPECT_EQ(configFilePath(), host.file("Config.ini"));
  EXPECT_EQ(ConfigManager().videoSettings(), (VideoSettings{720, 1280, -1}));
  // A folder of that name is no file of settings.
  std::filesystem::create_directories(config.file("tavrin/Config.ini"));
  EXPECT_EQ(configFilePath(), host.file("Config.ini"));
  std::filesystem::remove(config.file("tavrin/Config.ini"));
  // The user's file is read whole, in place of the shipped one: what it leaves
  // out is the default, not the shipped value.
  writeFile(config.file("tavrin/Config.ini"), "[DEFAULT]\nDefaultVideoWidth=1080\n");
  EXPECT_EQ(configFilePath(), config.file("tavrin/Config.ini"));
  EXPECT_EQ(ConfigManager().videoSettings(), (VideoSettings{1080, -1, -1}));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("TAVRIN_HOME");
}

// The max size bounds the longer side and the other side is scaled to match. For 720x1280 with
// 1024: 720*1024/1280 = 576. For 1921 the result is 1080x1920, both sides even. For 1080x2400 with
// 1000: 1080*1000/2400 = 450. Without a configured size 9:16 is assumed, so 1600 gives 900. Empty,
// unit-suffixed, negative, zero or overflowing strings leave the configured values unchanged.
TEST(VideoOverrides, MaxSizeKeepsTheShapeAndBitRateReplaces) {
  struct Case { VideoSettings config; const char* maxSize; const char* bitRate; VideoSettings expected; } cases[] = {
      {{720, 1280, 2000000}, "1024", nullptr, {576, 1024, 2000000}},
      {{1280, 720, 2000000}, "1024", "8000000", {1024, 576, 8000000}},
      {{720, 1280, 2000000}, "1921", nullptr, {1080, 1920, 2000000}},   // up too, and even
      {{1080, 2400, -1}, "1000", nullptr, {450, 1000, -1}},
      {{-1, -1, -1}, "1600", "4000000", {900, 1600, 4000000}},          // 9:16 without a size
      {{720, 1280, 2000000}, "", "", {720, 1280, 2000000}},
      {{720, 1280, 2000000}, "12px", "8M", {720, 1280, 2000000}},     // the command line converts units
      {{720, 1280, 2000000}, "-4", "0", {720, 1280, 2000000}},
      {{720, 1280, 2000000}, "99999999999999999999", "99999999999", {720, 1280, 2000000}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(applyVideoOverrides(c.config, c.maxSize, c.bitRate), c.expected)
        << (c.maxSize ? c.maxSize : "null") << " " << (c.bitRate ? c.bitRate : "null");

  TempDir dir;
  writeFile(dir.file("Config.ini"), "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\n");
  // videoSettings() applies these environment values after reading the file: 720x1280 with 640
  // becomes 360x640, and the bit rate is replaced with 3000000.
  setenv("TAVRIN_MAX_SIZE", "640", 1);
  setenv("TAVRIN_BIT_RATE", "3000000", 1);
  EXPECT_EQ(ConfigManager(dir.file("Config.ini")).videoSettings(), (VideoSettings{360, 640, 3000000}));
  unsetenv("TAVRIN_MAX_SIZE");
  unsetenv("TAVRIN_BIT_RATE");
}

// The choice made by choosePhone is process-wide state, so it is reset with an empty serial at the
// end to leave later tests with no chosen phone.
TEST(PhoneChoice, NarrowsListingsAndNamesThePhone) {
  using Args = std::vector<std::string>;
  std::vector<std::string> serials = {"A1", "B2"};
  narrowToChosenPhone(serials);
  EXPECT_EQ(serials, (Args{"A1", "B2"}));  // no choice: as listed
  EXPECT_EQ(withChosenPhone({"shell", "ls"}), (Args{"shell", "ls"}));

  choosePhone("B2");
  narrowToChosenPhone(serials);
  EXPECT_EQ(serials, (Args{"B2"}));
  serials = {"A1"};
  narrowToChosenPhone(serials);
  // Once a phone is chosen, narrowing never falls back to another listed phone, even when the
  // chosen one is absent.
  EXPECT_TRUE(serials.empty());  // the chosen phone is gone: no other one instead
  // "-s" and the serial are put in front of commands aimed at a phone; arguments that already
  // carry "-s", and the server-wide devices, start-server and kill-server commands, pass through
  // unchanged.
  struct Case { Args args, expected; } cases[] = {
      {{"shell", "pm", "list", "packages"}, {"-s", "B2", "shell", "pm", "list", "packages"}},
      {{"install", "/x.apk"}, {"-s", "B2", "install", "/x.apk"}},
      {{"-s", "A1", "push", "a", "b"}, {"-s", "A1", "push", "a", "b"}},
      {{"devices"}, {"devices"}},
      {{"start-server"}, {"start-server"}},
      {{"kill-server"}, {"kill-server"}},
  };
  for (const auto& c : cases) EXPECT_EQ(withChosenPhone(c.args), c.expected) << c.args.front();
  choosePhone("");
  EXPECT_EQ(withChosenPhone({"shell", "ls"}), (Args{"shell", "ls"}));
}

TEST(ConfigManager, ProcessWideReaderUsesTheHostDirectory) {
  TempDir dir, config;
  setenv("TAVRIN_HOME", dir.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // The settings start as {1, 2, 3} so the first check shows they are overwritten with -1 when no
  // file exists.
  VideoSettings settings{1, 2, 3};
  // Files may come and go while the process runs; every read looks again,
  // so a user's file saved after the first read counts from the next one.
  EXPECT_TRUE(readVideoSettings(&settings));
  EXPECT_EQ(settings, (VideoSettings{-1, -1, -1}));
  writeFile(dir.file("Config.ini"), "[DEFAULT]\nDefaultVideoHeight=1280\n");
  EXPECT_TRUE(readVideoSettings(&settings));
  EXPECT_EQ(settings, (VideoSettings{-1, 1280, -1}));
  std::filesystem::create_directories(config.file("tavrin"));
  writeFile(config.file("tavrin/Config.ini"), "[DEFAULT]\nDefaultVideoWidth=540\nDefaultVideoBitrate=2000000\n");
  EXPECT_TRUE(readVideoSettings(&settings));
  EXPECT_EQ(settings, (VideoSettings{540, -1, 2000000}));
  writeFile(config.file("tavrin/Config.ini"), "[DEFAULT]\nDefaultVideoWidth=1080\n");
  EXPECT_TRUE(readVideoSettings(&settings));
  EXPECT_EQ(settings, (VideoSettings{1080, -1, -1}));
  // A null output pointer makes the call fail instead of reading.
  EXPECT_FALSE(readVideoSettings(nullptr));
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("TAVRIN_HOME");
}

// Without TAVRIN_HOME the host folder is the folder of the binary file that holds the code, not
// the current directory.
TEST(HostDirectory, FollowsTavrinHomeElseTheFileHoldingTheCode) {
  unsetenv("TAVRIN_HOME");
  EXPECT_EQ(hostDirectory(), TAVRIN_TEST_BIN_DIR);  // linked into this test program
  // A backslash in a relative path is turned into a slash and the result is joined to the host
  // folder; an absolute path is returned as it is.
  EXPECT_EQ(hostPath("adbtool\\adb"), std::string(TAVRIN_TEST_BIN_DIR) + "/adbtool/adb");
  EXPECT_EQ(hostPath("/abs/x"), "/abs/x");

  // Linked into a loadable module (as in the launcher add-on), it is the module's folder.
  DynamicLibrary module;
  // The module holds its own linked copy of hostDirectory, so its answer is the module's folder
  // rather than this test program's.
  std::string moduleDir = std::string(TAVRIN_TEST_BIN_DIR) + "/hostdir_module";
  ASSERT_TRUE(module.open(moduleDir + "/hostdir_module.so")) << module.error();
  auto moduleHost = module.function<const char* (*)()>("tavrinTestHostDirectory");
  ASSERT_NE(moduleHost, nullptr);
  EXPECT_EQ(std::string(moduleHost()), moduleDir);

  // The trailing slash is dropped, and the module's copy follows TAVRIN_HOME as well, since both
  // read the same process environment.
  setenv("TAVRIN_HOME", "/opt/tavrin/", 1);
  EXPECT_EQ(hostDirectory(), "/opt/tavrin");
  EXPECT_EQ(std::string(moduleHost()), "/opt/tavrin");
  unsetenv("TAVRIN_HOME");
}
