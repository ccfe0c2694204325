// The programs embedded at build time are the programs the build made.
#include <gtest/gtest.h>

#include <cstdio>

#include "launcher/setup/PhoneResources.h"
#include "tests/support/TempDir.h"

namespace tavrin {
namespace {

// Checks that embeddedPrograms maps each resource number to the exact bytes of the program this
// build made, that the optional ARM builds map to their cross-built copies, and that the ABI and
// SDK level choose a program set and a capture server. bytes copies a span into a string so that a
// resource can be compared with a file read whole.
std::string bytes(std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); }

TEST(PhoneResources, EmbeddedProgramsAreTheBuiltOnes) {
  const std::string bin = TAVRIN_BIN_DIR;
  struct Case {
    int number;
    const char* file;
  };
  // Five numbers hold the same capture server, one for each supported SDK range; 203, 205 and 208
  // hold input, daemon and companion.
  const Case cases[] = {
      {201, "tavrinmirror"}, {202, "tavrinmirror"}, {204, "tavrinmirror"}, {206, "tavrinmirror"},
      {207, "tavrinmirror"}, {203, "tavrininput"},  {205, "tavrindaemon"}, {208, "tavrincompanion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::string expected = test::readFile(bin + "/" + c.file);
    // A file over 1000 bytes rules out an empty or missing file matching an empty resource.
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(bytes(embeddedPrograms().find(c.number)) == expected);
  }
  // Numbers outside 201 to 208 find an empty span.
  for (int number : {0, 200, 209, -1}) EXPECT_TRUE(embeddedPrograms().find(number).empty()) << number;
}

TEST(PhoneResources, EmbeddedArmProgramsAreTheCrossBuilt) {
  const struct {
    const char* folder;
    int first;  // the capture server's number; input, daemon, companion follow as 2, 4, 7 after it
  } builds[] = {{"arm64", RESOURCE_MIRROR_ARM64}, {"armhf", RESOURCE_MIRROR_ARMHF}};
  for (const auto& build : builds) {
    SCOPED_TRACE(build.folder);
    // A build without ARM programs has an empty resource for this number, so that ABI is reported
    // and skipped.
    if (embeddedPrograms().find(build.first).empty()) {
      std::printf("built without the %s programs\n", build.folder);
      continue;
    }
    const std::string dir = std::string(TAVRIN_BIN_DIR) + "/../phone/" + build.folder + "/";
    const std::pair<int, const char*> cases[] = {{build.first, "tavrinmirror"},
                                                 {build.first + 2, "tavrininput"},
                                                 {build.first + 4, "tavrindaemon"},
                                                 {build.first + 7, "tavrincompanion"}};
    for (auto [number, file] : cases) {
      std::string expected = test::readFile(dir + file);
      ASSERT_GT(expected.size(), 1000u) << file;
      EXPECT_TRUE(bytes(embeddedPrograms().find(number)) == expected) << file;
      // The ARM copy must differ from the host program of the same name, which shows the resource
      // is not the host build.
      EXPECT_FALSE(bytes(embeddedPrograms().find(number)) == test::readFile(std::string(TAVRIN_BIN_DIR) + "/" + file));
    }
  }
}

TEST(PhoneResources, ProgramsByAbiAndSdkLevel) {
  const PhoneProgramSet arm64{RESOURCE_MIRROR_ARM64, RESOURCE_INPUT_ARM64, RESOURCE_DAEMON_ARM64,
                              RESOURCE_COMPANION_ARM64};
  const PhoneProgramSet arm32{RESOURCE_MIRROR_ARMHF, RESOURCE_INPUT_ARMHF, RESOURCE_DAEMON_ARMHF,
                              RESOURCE_COMPANION_ARMHF};
  struct Case {
    const char* abi;
    int sdk;
    // A trailing "\n" or "\r\n" in the ABI property is dropped, but other text must match exactly,
    // so "arm64-v8a-x" has no set. Both ARM ABIs need SDK 21 or more; x86_64 is served only at 23.
    std::optional<PhoneProgramSet> programs;
  } const cases[] = {
      {"arm64-v8a\n", 21, arm64},
      {"arm64-v8a\r\n", 34, arm64},
      {"arm64-v8a", 26, arm64},
      {"arm64-v8a", 20, std::nullopt},
      {"arm64-v8a", -1, std::nullopt},
      {"x86_64\n", 23, PhoneProgramSet{RESOURCE_MIRROR_SDK23, RESOURCE_INPUT, RESOURCE_DAEMON, RESOURCE_COMPANION}},
      {"x86_64", 26, std::nullopt},
      {"armeabi-v7a\r\n", 23, arm32},
      {"armeabi-v7a", 30, arm32},
      {"armeabi-v7a", 19, std::nullopt},
      {"armeabi", 23, std::nullopt},
      {"x86", 23, std::nullopt},
      {"", 23, std::nullopt},
      {"arm64-v8a-x", 23, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(phoneProgramsFor(phoneAbiFromProperty(c.abi), c.sdk), c.programs) << c.abi << " " << c.sdk;
}

TEST(PhoneResources, CaptureServerBySdkLevel) {
  // 19 maps to 201, 21 and 22 to 202, 23 to 204, 24 to 206 and 25 to 207; every other level, 20
  // included, gives 0.
  const std::pair<int, int> table[] = {{19, 201}, {20, 0},  {21, 202}, {22, 202}, {23, 204}, {24, 206},
                                       {25, 207}, {26, 0},  {18, 0},   {-1, 0},   {0, 0}};
  for (auto [sdk, resource] : table) EXPECT_EQ(mirrorResourceForSdk(sdk), resource) << sdk;
}

}  // namespace
}  // namespace tavrin
