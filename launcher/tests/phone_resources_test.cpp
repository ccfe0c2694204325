// The programs embedded at build time are the programs the build made.
#include <gtest/gtest.h>

#include "launcher/setup/PhoneResources.h"
#include "tests/support/TempDir.h"

namespace tavrin {
namespace {

std::string bytes(std::span<const uint8_t> s) { return std::string(s.begin(), s.end()); }

TEST(PhoneResources, EmbeddedProgramsAreTheBuiltOnes) {
  const std::string bin = TAVRIN_BIN_DIR;
  struct Case {
    int number;
    const char* file;
  };
  const Case cases[] = {
      {201, "tavrinmirror"}, {202, "tavrinmirror"}, {204, "tavrinmirror"}, {206, "tavrinmirror"},
      {207, "tavrinmirror"}, {203, "tavrininput"},  {205, "tavrindaemon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::string expected = test::readFile(bin + "/" + c.file);
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_TRUE(bytes(embeddedPrograms().find(c.number)) == expected);
  }
  for (int number : {0, 200, 208, -1}) EXPECT_TRUE(embeddedPrograms().find(number).empty()) << number;
}

TEST(PhoneResources, CaptureServerBySdkLevel) {
  const std::pair<int, int> table[] = {{19, 201}, {20, 0},  {21, 202}, {22, 202}, {23, 204}, {24, 206},
                                       {25, 207}, {26, 0},  {18, 0},   {-1, 0},   {0, 0}};
  for (auto [sdk, resource] : table) EXPECT_EQ(mirrorResourceForSdk(sdk), resource) << sdk;
}

}  // namespace
}  // namespace tavrin
