#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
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

TEST(RunTool, DeadlineAndOutputCapBoundEveryRun) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    std::string script;
    ToolLimits limits;
    int status;
    std::string output;
  } cases[] = {
      // Keeps its output open and never ends.
      {"never closes", "echo started; exec sleep 60", {300ms, 1024}, -1, "started\n"},
      // Closes its output, then runs on.
      {"closes its output, runs on", "echo started; exec sleep 60 >&- 2>&-", {300ms, 1024}, -1, "started\n"},
      // Writes without end: the head is kept, the run ends at the deadline.
      {"writes without end", "exec yes", {300ms, 8}, -1, "y\ny\ny\ny\n"},
      // Writes more than the cap and ends by itself: the status stands.
      {"writes past the cap, then ends", "head -c 200000 /dev/zero | tr '\\0' z; exit 4", {10s, 5}, 4, "zzzzz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    auto began = Clock::now();
    EXPECT_EQ(runTool("/bin/sh", {"-c", c.script}, output, c.limits), c.status);
    EXPECT_LT(Clock::now() - began, 5s);
    EXPECT_EQ(output, c.output);
  }
}
