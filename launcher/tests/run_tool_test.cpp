#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "launcher/setup/RunTool.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

TEST(RunTool, BothStreamsInOnePipeInWritingOrder) {
  std::string output;
  EXPECT_EQ(runTool("/bin/sh", {"-c", "echo one; echo two >&2; echo three; exit 3"}, output), 3);
  EXPECT_EQ(output, "one\ntwo\nthree\n");
}

TEST(RunTool, EmptyPathSearchesThePath) {
  std::string output;
  EXPECT_EQ(runTool("", {"sh", "-c", "printf '%s|' \"$0\" \"$1\"", "a b", "c"}, output), 0);
  EXPECT_EQ(output, "a b|c|");  // arguments travel as they are, blanks and all
}

TEST(RunTool, ToolThatCannotStartGivesMinusOneAndTheReason) {
  TempDir dir;
  std::string notExecutable = dir.file("plain");
  writeFile(notExecutable, "#!/bin/sh\necho hi\n");
  chmod(notExecutable.c_str(), 0644);
  struct Case { std::string program; std::vector<std::string> args; int err; } cases[] = {
      {dir.file("missing"), {"x"}, ENOENT},
      {"", {"tavrin-no-such-tool"}, ENOENT},
      {notExecutable, {}, EACCES},
      {"", {}, ENOENT},
  };
  for (const auto& c : cases) {
    std::string output = "stale";
    EXPECT_EQ(runTool(c.program, c.args, output), -1) << c.program;
    EXPECT_EQ(output, strerror(c.err)) << c.program;
  }
}

TEST(RunTool, ToolEndedBySignalHasNoExitCode) {
  std::string output;
  EXPECT_EQ(runTool("/bin/sh", {"-c", "echo before; kill -9 $$"}, output), -1);
  EXPECT_EQ(output, "before\n");
}

TEST(RunTool, CollectsLargeOutputWithoutStalling) {
  // Far more than a pipe holds: the child blocks unless we read while it writes.
  std::string output;
  EXPECT_EQ(runTool("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x; echo; exit 7"}, output), 7);
  EXPECT_EQ(output.size(), 300001u);
  EXPECT_EQ(output.find_first_not_of('x'), 300000u);
}

TEST(RunTool, ToolReadsNullInputAndSharesOnePipe) {
  std::string output;
  // A tool that reads its input ends at once instead of waiting on the host's.
  EXPECT_EQ(runTool("", {"cat"}, output), 0);
  EXPECT_EQ(output, "");
  ASSERT_EQ(runTool("/bin/sh", {"-c", "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2"}, output), 0);
  auto first = output.find('\n'), second = output.find('\n', first + 1);
  ASSERT_NE(second, std::string::npos) << output;
  EXPECT_EQ(output.substr(0, first), "/dev/null");
  std::string out = output.substr(first + 1, second - first - 1), err = output.substr(second + 1);
  EXPECT_EQ(out.rfind("pipe:[", 0), 0u) << output;
  EXPECT_EQ(out + "\n", err);
}
