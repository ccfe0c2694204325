/*
 * Tests the platform layer from outside: the single-instance lock, where a newcomer ends whoever
 * holds the same lock name and then takes it, plus process listing, dynamic library loading, the
 * file version marker and the choice of log folder. The lock tests start a separate probe program
 * as child processes and read the one line it prints after its claim. Each test sets the
 * environment variables it needs just before the calls that read them and unsets them afterwards,
 * so later tests start from a clean environment.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/DynamicLibrary.h"
#include "platform/FileVersion.h"
#include "platform/Log.h"
#include "platform/ProcessList.h"
#include "platform/SingleInstance.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

// Built beside the tests; once its claim is done it prints "sole" or "ended-other", then "held" or
// "not-held".
static const std::string PROBE = std::string(TAVRIN_TEST_BIN_DIR) + "/single_instance_probe";

TEST(SingleInstance, SecondProcessEndsTheFirstAndTakesTheName) {
  TempDir runtime;
  // A runtime folder of its own keeps the lock file away from any real session's lock.
  std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime.path()}};
  ChildProcess first, second;
  ASSERT_TRUE(first.start({PROBE}, env));
  EXPECT_EQ(first.readLine(5s), "sole held");
  ASSERT_TRUE(second.start({PROBE}, env));
  // The probe's SIGTERM handler exits with 0, while its ten-minute wait ends with 3 and a failed
  // claim with 255, so 0 means the second process ended it.
  EXPECT_EQ(first.wait(5s), 0);  // ended by the second, with status 0
  EXPECT_EQ(second.readLine(5s), "ended-other held");
  EXPECT_TRUE(second.running());

  // In this process the name is now taken.
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  // The lock path comes from XDG_RUNTIME_DIR, so the variable is set before the lock is made.
  SingleInstanceLock lock(SINGLE_INSTANCE_MUTEX);
  EXPECT_FALSE(lock.tryAcquire());
  second.kill();
  EXPECT_TRUE(lock.waitAcquire(2s));
  unsetenv("XDG_RUNTIME_DIR");
}

// Sessions with runtime folders of their own do not meet: a newcomer ends
// the holder of its own folder's name, not the first process of its program.
TEST(SingleInstance, PrivateRuntimeDirsDoNotMeet) {
  TempDir a, b;
  ChildProcess first, second, third;
  ASSERT_TRUE(first.start({PROBE}, {{"XDG_RUNTIME_DIR", a.path()}}));
  EXPECT_EQ(first.readLine(5s), "sole held");
  ASSERT_TRUE(second.start({PROBE}, {{"XDG_RUNTIME_DIR", b.path()}}));
  EXPECT_EQ(second.readLine(5s), "sole held");
  ASSERT_TRUE(third.start({PROBE}, {{"XDG_RUNTIME_DIR", b.path()}}));
  EXPECT_EQ(third.readLine(5s), "ended-other held");
  EXPECT_EQ(second.wait(5s), 0);
  EXPECT_TRUE(first.running());
}

// Without XDG_RUNTIME_DIR the lock lives in /tmp, one per user: a lock file
// of another user, which this one may not open, locks nobody out.
TEST(SingleInstance, WithoutRuntimeDirEachUserHasALockOfTheirOwn) {
  // The pid in the name keeps runs that happen at the same time from sharing a lock file.
  const std::string name = "{tavrin-test-" + std::to_string(getpid()) + "}";
  unsetenv("XDG_RUNTIME_DIR");
  // With uid 1000, the expected path is "/tmp/", then the name, then "-1000.lock".
  EXPECT_EQ(SingleInstanceLock::pathFor(name), "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock");
  if (getuid() != 0) GTEST_SKIP() << "running a probe as another user needs root";

  // The children get an empty XDG_RUNTIME_DIR and are expected to fall back to the per-user /tmp
  // lock, as when the variable is unset.
  const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", ""}};
  ChildProcess mine, theirs;
  ASSERT_TRUE(mine.start({PROBE, name}, env));
  EXPECT_EQ(mine.readLine(5s), "sole held");
  // setpriv runs the second probe under another user and group id with no supplementary groups, so
  // it finds a lock file of its own.
  ASSERT_TRUE(theirs.start({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", PROBE, name}, env));
  EXPECT_EQ(theirs.readLine(5s), "sole held");
  EXPECT_TRUE(mine.running());
  mine.kill();
  theirs.kill();
  for (const char* suffix : {"-0.lock", "-65534.lock", ".lock"}) unlink(("/tmp/" + name + suffix).c_str());
}

TEST(ProcessList, FindsOwnProgramAndSkipsOwnPid) {
  EXPECT_EQ(ownProgramName(), "platform_tests");
  auto list = listProcesses();
  ASSERT_TRUE(list.has_value());
  bool self = false;
  for (const auto& p : *list) self |= p.pid == getpid() && p.exeName == "platform_tests";
  EXPECT_TRUE(self);
  EXPECT_EQ(programNameOf(getpid()), "platform_tests");
  EXPECT_EQ(programNameOf(0), "");
}

TEST(DynamicLibrary, LoadsAndResolves) {
  DynamicLibrary lib;
  ASSERT_TRUE(lib.open(std::string(TAVRIN_TEST_BIN_DIR) + "/platform_test_plugin.so")) << lib.error();
  auto answer = lib.function<int (*)(int)>("tavrinTestAnswer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(20), 41);
  EXPECT_EQ(lib.symbol("noSuchSymbol"), nullptr);
  EXPECT_FALSE(lib.error().empty());
  DynamicLibrary missing;
  EXPECT_FALSE(missing.open("/nonexistent/lib.so"));
  EXPECT_FALSE(missing.error().empty());
}

TEST(FileVersion, ReadsTheMarker) {
  auto v = fileVersion(std::string(TAVRIN_TEST_BIN_DIR) + "/platform_test_plugin.so");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(*v, (FileVersionNumbers{1, 0, 0, 1}));

  TempDir dir;
  // In the first case the explicit length of 32 keeps the bytes after the embedded NUL, so the
  // marker sits mid-file and its version is read up to that NUL. Where an incomplete marker comes
  // before a complete one, the complete one is taken. Three parts, or a part of 70000, give
  // nothing.
  struct Case { std::string content; std::optional<FileVersionNumbers> version; } cases[] = {
      {std::string("xxTAVRIN-FILE-VERSION:2.3.4.5\0yy", 32), FileVersionNumbers{2, 3, 4, 5}},
      {"TAVRIN-FILE-VERSION:1.2TAVRIN-FILE-VERSION:7.8.9.10", FileVersionNumbers{7, 8, 9, 10}},
      {"TAVRIN-FILE-VERSION:1.2.3", std::nullopt},
      {"TAVRIN-FILE-VERSION:70000.0.0.0", std::nullopt},
      {"no marker here", std::nullopt},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("f"), c.content);
    EXPECT_EQ(fileVersion(dir.file("f")), c.version) << c.content;
  }
  EXPECT_EQ(fileVersion(dir.file("missing")), std::nullopt);
}

TEST(Log, WritesFilesOnlyWhereAskedFor) {
  // TAVRIN_LOG_DIR names a folder; TAVRIN_LOG=1 asks for the user's state
  // folder, made (private) when missing; the named folder wins.
  struct Case {
    const char* name;
    const char* logDir;  // "@dir" for the named folder
    const char* log;
    const char* where;  // "dir", "state" or "" (no file anywhere)
  };
  const Case cases[] = {
      {"nothing asked", nullptr, nullptr, ""},
      {"a named folder", "@dir", nullptr, "dir"},
      {"the state folder", nullptr, "1", "state"},
      {"TAVRIN_LOG=0", nullptr, "0", ""},
      {"empty TAVRIN_LOG_DIR", "", "", ""},
      {"both: the named folder wins", "@dir", "1", "dir"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, xdgState;
    // Two levels that do not exist yet, so writing there needs the parents made too.
    const std::string state = xdgState.path() + "/deep/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    auto set = [](const char* name, const char* value, const std::string& dirPath) {
      if (!value) unsetenv(name);
      else setenv(name, std::string(value) == "@dir" ? dirPath.c_str() : value, 1);
    };
    set("TAVRIN_LOG_DIR", c.logDir, dir.path());
    set("TAVRIN_LOG", c.log, dir.path());
    // Both calls are expected to give "first line\nsecond\n": a newline is added where the text
    // lacks one and is not doubled where the text already has one.
    logFileLine("TestTag", "first %s", "line");
    logLine("TestTag", "second\n");
    // Unset before checking, so neither the checks nor the next case see them.
    unsetenv("TAVRIN_LOG_DIR");
    unsetenv("TAVRIN_LOG");
    unsetenv("XDG_STATE_HOME");
    const std::string inDir = dir.file("TestTag.log"), inState = state + "/tavrin/TestTag.log";
    const std::string where = c.where;
    EXPECT_EQ(readFile(inDir), where == "dir" ? "first line\nsecond\n" : "");
    EXPECT_EQ(readFile(inState), where == "state" ? "first line\nsecond\n" : "");
    struct stat st {};
    if (where == "state") {
      ASSERT_EQ(stat((state + "/tavrin").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
    } else {
      // In every case that does not ask for the state folder, the folder must not even be created.
      EXPECT_NE(stat(state.c_str(), &st), 0) << "the state folder was made unasked";
    }
  }
}
