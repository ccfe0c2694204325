#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "client/report/CrashHandoff.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

const std::string TARGET = std::string(TAVRIN_TEST_BIN_DIR) + "/crash_handoff_target";
const std::string WRITER = std::string(TAVRIN_BIN_DIR) + "/CrashReporter";
constexpr int HANDED_OFF = CRASH_EXIT_CODE & 0xff;

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// A program folder of its own for each run, the writer in it or not, and a
// state folder for the dump.
struct ProgramDir {
  enum Writer { Present, Missing, NotExecutable };
  explicit ProgramDir(Writer writer) {
    if (writer == Present) symlink(WRITER.c_str(), dir.file("CrashReporter").c_str());
    if (writer == NotExecutable) writeFile(dir.file("CrashReporter"), "#!/bin/sh\n");
  }
  std::map<std::string, std::string> env() const {
    return {{"TAVRIN_HOME", dir.path()}, {"XDG_STATE_HOME", state.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};
  }
  std::string dump() const { return state.file("tavrin/TavrinDump.dmp"); }
  TempDir dir, state;
};

pid_t crashingThread(ChildProcess& child) {
  auto line = child.readLine(10s);
  if (!line || line->rfind("thread ", 0) != 0) return 0;
  return std::stoi(line->substr(7));
}

}  // namespace

TEST(CrashHandoff, CommandLineText) {
  const struct {
    int32_t proc, thread;
    int64_t exp;
    const char* text;
  } cases[] = {
      {431, 512, 987, "/proc 431 /thread 512 /exp 987"},
      {1, 2, -200, "/proc 1 /thread 2 /exp -200"},
      {INT32_MAX, INT32_MIN, INT64_MIN,
       "/proc 2147483647 /thread -2147483648 /exp -9223372036854775808"},
      {7, 8, 140737488346112, "/proc 7 /thread 8 /exp 140737488346112"},
  };
  for (const auto& c : cases) {
    char out[260];
    EXPECT_EQ(formatCrashCommandLine(out, sizeof out, c.proc, c.thread, c.exp), std::strlen(c.text));
    EXPECT_STREQ(out, c.text);
  }
  // A buffer that cannot hold it all gets nothing rather than a cut line.
  char small[20];
  EXPECT_EQ(formatCrashCommandLine(small, sizeof small, 431, 512, 987), 0u);
  EXPECT_STREQ(small, "");
}

// A crash, a fault or an exception nobody catches, in a second thread or
// with the stack used up, is handed to the writer, whose dump shows the
// crashing thread current, at the crash.
TEST(CrashHandoff, CrashesLeaveADumpOfTheCrashingThread) {
  const struct {
    const char* mode;
    const char* function;
    bool secondThread;
  } cases[] = {
      {"segv", "crashInSecondThread", true},
      {"terminate", "throwInSecondThread", true},
      // Only the alternate stack leaves room for the handler here.
      {"overflow", "recurseWithoutEnd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ProgramDir program(ProgramDir::Present);
    ChildProcess child;
    ASSERT_TRUE(child.start({TARGET, c.mode}, program.env()));
    pid_t tid = crashingThread(child);
    ASSERT_GT(tid, 0);
    EXPECT_EQ(tid != child.pid(), c.secondThread);
    std::string out = child.readAll(30s);
    EXPECT_EQ(child.wait(10s), HANDED_OFF);
    EXPECT_NE(out.find("TavrinDump.dmp"), std::string::npos) << out;
    ASSERT_TRUE(exists(program.dump()));

    std::string gdb;
    ASSERT_EQ(runCommand({"gdb", "-batch", "-nx", "-ex", "info threads", "-ex", "bt 12", TARGET,
                          program.dump()},
                         &gdb, 60s),
              0);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(gdb, m, std::regex(R"(\n\* +1 +[^\n]*\(LWP (\d+)\))"))) << gdb;
    EXPECT_EQ(std::stoi(m[1]), tid);
    EXPECT_NE(gdb.find(c.function), std::string::npos) << gdb;
  }
}

TEST(CrashHandoff, SignalsSentFromOutside) {
  const struct {
    int sig;
    int status;
    bool dump;
  } cases[] = {
      {SIGSEGV, HANDED_OFF, true},
      {SIGBUS, HANDED_OFF, true},
      {SIGABRT, HANDED_OFF, true},
      // The debugger's breakpoint is left to whoever debugs.
      {SIGTRAP, 128 + SIGTRAP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    ProgramDir program(ProgramDir::Present);
    ChildProcess child;
    ASSERT_TRUE(child.start({TARGET, "wait"}, program.env()));
    ASSERT_EQ(child.readLine(10s), "ready");
    child.signal(c.sig);
    EXPECT_EQ(child.wait(30s), c.status);
    EXPECT_EQ(exists(program.dump()), c.dump);
  }
}

// No writer to hand off to: the signal goes where it went before the
// hand-off was installed.
TEST(CrashHandoff, WithoutAWriterThePreviousHandlingRuns) {
  const struct {
    ProgramDir::Writer writer;
    const char* mode;
    int sig;  // sent from outside, or 0
    int status;
    const char* line;
  } cases[] = {
      {ProgramDir::Missing, "segv", 0, 128 + SIGSEGV, nullptr},
      {ProgramDir::NotExecutable, "segv", 0, 128 + SIGSEGV, nullptr},
      {ProgramDir::Missing, "terminate", 0, 128 + SIGABRT, nullptr},
      {ProgramDir::Missing, "wait", SIGSEGV, 128 + SIGSEGV, nullptr},
      {ProgramDir::Missing, "previous", 0, 3, "previous handler"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " writer " + std::to_string(int(c.writer)));
    ProgramDir program(c.writer);
    ChildProcess child;
    ASSERT_TRUE(child.start({TARGET, c.mode}, program.env()));
    auto first = child.readLine(10s);
    ASSERT_TRUE(first.has_value());
    if (c.sig) child.signal(c.sig);
    std::string rest = child.readAll(10s);
    EXPECT_EQ(child.wait(10s), c.status);
    if (c.line) {
      EXPECT_NE(rest.find(c.line), std::string::npos) << rest;
    }
    EXPECT_FALSE(exists(program.dump()));
  }
}
