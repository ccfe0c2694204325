/*
 * Tests the install stage: the every-fourth-byte CRC that FileChecksum computes, how a listed
 * checksum accepts it, the command line and argument split for a package, and CInstallMaster
 * running shell-script packages handed to it by OnDownloaded. The fixture parses a two-item list
 * through CConfigMaster, builds CFileDownloadMaster and then CInstallMaster over it, and
 * initialises the install master on a MessageLoop. untilQuit then pumps that loop for the dialog
 * messages until WM_UPDATE_QUIT. Each package script writes its arguments, bracketed, to a file
 * beside itself, and the tests read that file to see exactly how it was started.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "tests/support/TempDir.h"
#include "updater/base/MessageLoop.h"
#include "updater/download/FileDownloadMaster.h"
#include "updater/install/FileChecksum.h"
#include "updater/install/InstallMaster.h"
#include "updater/install/InstallTask.h"
#include "updater/list/ConfigMaster.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// zlib's CRC-32 over the bytes at offsets 0, 4, 8, ...
uint32_t referenceChecksum(const std::string& data) {
  // Gathers the bytes at offsets 0, 4, 8 and so on. A file of up to four bytes therefore
  // contributes only its first byte: for "abc" the CRC covers "a" alone.
  std::string every4;
  for (size_t i = 0; i < data.size(); i += 4) every4 += data[i];
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(every4.data()), uInt(every4.size())));
}

TEST(FileChecksumTest, CoversEveryFourthByteAcrossBlocks) {
  test::TempDir dir;
  test::writeFile(dir.file("abc"), "abc");
  // Only "a" is summed here. The next line reads the same bits as a signed 32-bit number, the form
  // a list carries.
  EXPECT_EQ(FileChecksum(dir.file("abc")), 0xE8B7BE43u);
  EXPECT_EQ(int32_t(FileChecksum(dir.file("abc"))), -390611389);
  test::writeFile(dir.file("empty"), "");
  // An empty file gives 0, zlib's CRC of no bytes, while a file that cannot be opened gives all
  // ones.
  EXPECT_EQ(FileChecksum(dir.file("empty")), 0u);
  EXPECT_EQ(FileChecksum(dir.file("missing")), 0xFFFFFFFFu);
  // A fixed seed, so a failure names a size that reproduces.
  std::mt19937 gen(1);
  // Sizes just under, at and over 16384, plus one that is not a multiple of 4, check that the
  // stride keeps its place across the block boundary the test name speaks of.
  for (size_t size : {size_t(4), size_t(16383), size_t(16384), size_t(16385), size_t(100003)}) {
    std::string data(size, '\0');
    for (auto& c : data) c = char(gen());
    test::writeFile(dir.file("f"), data);
    EXPECT_EQ(FileChecksum(dir.file("f")), referenceChecksum(data)) << size;
  }
}

TEST(FileChecksumTest, ListedValueAcceptsMatchingFilesOnly) {
  struct Case {
    int64_t listed;
    uint32_t actual;
    bool accepts;
  };
  // A listed 0 accepts any file. Otherwise the listed number must equal the actual checksum read
  // as signed: -390611389 matches 0xE8B7BE43, while 3904355907, the same bits unsigned, does not.
  // -1 matches all ones.
  const Case cases[] = {
      {0, 0x12345678u, true},           {-390611389, 0xE8B7BE43u, true}, {-390611388, 0xE8B7BE43u, false},
      {0x12345678, 0x12345678u, true},  {3904355907LL, 0xE8B7BE43u, false}, {-1, 0xFFFFFFFFu, true},
  };
  for (const auto& c : cases) EXPECT_EQ(checksumAccepts(c.listed, c.actual), c.accepts) << c.listed;
}

TEST(InstallTaskTest, CommandLineQuotesThePathAndAddsArguments) {
  // The path is quoted so its space stays part of it, and the arguments follow after one blank.
  // With no arguments, nothing follows the closing quote.
  EXPECT_EQ(installCommandLine("/d/Tavrin_5/Setup file", "/S"), "\"/d/Tavrin_5/Setup file\" /S");
  EXPECT_EQ(installCommandLine("/d/Tavrin_5/Setup", ""), "\"/d/Tavrin_5/Setup\"");
  // 3 + 252 path characters, 2 quotes and " /S" make 260, which yields an empty result. With 251
  // the line is 259 characters and is built.
  EXPECT_EQ(installCommandLine("/d/" + std::string(252, 'x'), "/S"), "");
  EXPECT_EQ(installCommandLine("/d/" + std::string(251, 'x'), "/S").size(), 259u);
}

// The install stage against real packages: shell scripts that record how
// they were started.
class InstallMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // &quot; inside installcmd decodes to a quote, so the silent item's arguments hold a quoted "a
    // b". The plain item has no installcmd.
    std::string list = "<downloadlist>"
                       "<item name=\"silent\" installcmd=\"/S --dir &quot;a b&quot;\"/>"
                       "<item name=\"plain\"/>"
                       "</downloadlist>";
    test::writeFile(dir.file("config.xml"), list);
    config.SetLocalPath(dir.file("config.xml"));
    DownloadItemList items;
    ASSERT_TRUE(config.GetItems(items));
    silentId = items[0].id;
    plainId = items[1].id;
    // The install master posts its dialog messages to this loop, which untilQuit pumps.
    ASSERT_TRUE(installs->Init(&loop));
  }
  void TearDown() override {
    loop.shutdown();
    installs->Stop();
  }

  std::string package(const std::string& name) {
    std::string path = dir.file(name);
    // printf repeats its format for each argument and prints "[]" once when there are none.
    test::writeFile(path, "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$0.args\"\n");
    return path;
  }

  // Messages to the dialog until it is told to quit.
  std::vector<DialogMessage> untilQuit() {
    std::vector<DialogMessage> out;
    // Stops at WM_UPDATE_QUIT or after 10 seconds. It returns whatever came, so the test's checks
    // report a hang instead of blocking.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline &&
           (out.empty() || out.back().code != WM_UPDATE_QUIT))
      loop.pump([&](const DialogMessage& m) { out.push_back(m); }, 50ms);
    return out;
  }

  static std::string waitForFile(const std::string& path) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    // The file exists as soon as the shell opens the redirect, before printf has written to it,
    // hence the extra pause.
    std::this_thread::sleep_for(20ms);
    return test::readFile(path);
  }

  test::TempDir dir;
  MessageLoop loop;
  CConfigMaster config;
  // Declared after config and before installs, since members initialise in declaration order and
  // each constructor takes the one before it.
  Ref<CFileDownloadMaster> downloads{new CFileDownloadMaster(config)};
  Ref<CInstallMaster> installs{new CInstallMaster(config, *downloads)};
  int silentId = 0, plainId = 0;
};

TEST_F(InstallMasterTest, PackagesRunWithTheirArgumentsAndTheRunEnds) {
  std::string silent = package("silent setup");
  std::string plain = package("plain");
  // The silent package gets its real checksum as a signed value. The plain one gets 0, which
  // accepts any file.
  installs->OnDownloaded(silentId, silent, int32_t(FileChecksum(silent)));
  installs->OnDownloaded(plainId, plain, 0);
  auto messages = untilQuit();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().code, WM_UPDATE_QUIT);
  // The quoted "a b" arrives as one argument, and a path holding a space still runs.
  EXPECT_EQ(waitForFile(silent + ".args"), "[/S][--dir][a b]");
  EXPECT_EQ(waitForFile(plain + ".args"), "[]");
}

// Blanks and tabs separate arguments, and a quoted part may hold blanks and joins whatever touches
// it: "--to=\"x y\"z" gives --to=x yz. A pair of empty quotes is an empty argument, shell syntax
// stays literal, and an unclosed quote fails.
TEST(InstallTaskTest, ArgumentsSplitAtBlanksWithQuotesAndNothingElse) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> args;
  } cases[] = {
      {"", true, {}},
      {"/S", true, {"/S"}},
      {"  /S\t--dir  \"a b\" ", true, {"/S", "--dir", "a b"}},
      {"--to=\"x y\"z \"\"", true, {"--to=x yz", ""}},
      {"$(touch x); `id` | a && b > c", true, {"$(touch", "x);", "`id`", "|", "a", "&&", "b", ">", "c"}},
      {"\"open", false, {}},
  };
  for (const auto& c : cases) {
    // Starts non-empty, so a successful split is seen to replace the output, not append to it. On
    // failure the output is left unchecked.
    std::vector<std::string> args{"stale"};
    EXPECT_EQ(splitInstallArguments(c.text, args), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(args, c.args) << c.text;
  }
}

// A list's arguments reach the package as they stand: no shell reads them,
// and a package whose path holds shell syntax still runs as itself.
TEST_F(InstallMasterTest, ArgumentsAndPathAreNeverRunAsCommands) {
  // An absolute path, so a shell run anywhere would create it. The package name below targets the
  // working folder instead.
  const std::string marker = dir.file("INJECTED");
  std::string list = "<downloadlist><item name=\"hostile\" installcmd=\"$(touch " + marker + ") ; touch " + marker +
                     " `touch " + marker + "`\"/></downloadlist>";
  test::writeFile(dir.file("config.xml"), list);
  DownloadItemList items;
  // Re-reads config.xml, the local path set in SetUp, so the hostile item replaces the fixture's
  // list.
  ASSERT_TRUE(config.GetItems(items));
  // Shell syntax in the package's own name, as an item's name puts it there;
  // a shell would make INJECTED in the working folder.
  std::string hostile = package("$(touch INJECTED)\"`touch INJECTED`");
  installs->OnDownloaded(items[0].id, hostile, 0);
  auto messages = untilQuit();
  ASSERT_FALSE(messages.empty());
  // Each blank-separated word of installcmd is one argument, with $(, ; and backticks passed
  // through untouched.
  EXPECT_EQ(waitForFile(hostile + ".args"),
            "[$(touch][" + marker + ")][;][touch][" + marker + "][`touch][" + marker + "`]");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists("INJECTED"));
}

TEST_F(InstallMasterTest, ChecksumMismatchRefusesThePackageAndSaysSo) {
  std::string bad = package("bad");
  // Flipping the lowest bit makes the listed value differ from the file's checksum.
  installs->OnDownloaded(plainId, bad, int32_t(FileChecksum(bad) ^ 1));
  auto messages = untilQuit();
  // Exactly two messages: the failure, carrying the package's path, then the quit.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].code, WM_CRC_FAILED);
  EXPECT_EQ(messages[0].text, bad);
  EXPECT_EQ(messages[1].code, WM_UPDATE_QUIT);
  // Gives a wrongly started package time to write its arguments file before its absence is
  // checked.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(bad + ".args"));
  EXPECT_TRUE(fs::exists(bad)) << "a refused package is kept";
}

}  // namespace
}  // namespace tavrin
