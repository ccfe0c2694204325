/*
 * Exercises the shared helpers through their public calls: decimal prefix parsing, start parameter
 * parsing and acceptance, program paths under TAVRIN_HOME, the delayed run and its cancel, the
 * singleton and the UTF-8 cut. Each test sets up its own inputs. The ProgramPath test sets and
 * removes TAVRIN_HOME itself. The DelayedRun tests wait on the worker through a mutex, a condition
 * variable or atomics, with a five-second limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "common/DecimalPrefix.h"
#include "common/ProgramPath.h"
#include "common/RunDelayed.h"
#include "common/Singleton.h"
#include "common/StartParams.h"
#include "common/Utf8.h"

using namespace tavrin;

TEST(DecimalPrefix, FollowsTheRule) {
  // Expected rule: leading blanks are skipped and one optional sign may stand directly before the
  // digits. Digits are read up to the first other character, the value is clamped to the int32
  // range, and 0 comes back when no digit follows.
  struct Case { const char* text; int32_t value; } cases[] = {
      {"2539", 2539}, {"  42", 42},      {"-7", -7},          {"+8", 8},
      {"12abc", 12},  {"abc", 0},        {"", 0},             {"- 5", 0},
      {"\t9", 9},     {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
      {"1.5", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parseDecimalPrefix(c.text), c.value) << c.text;
  EXPECT_EQ(parseDecimalPrefix(nullptr), 0);
}

TEST(StartParams, ParsesNineArguments) {
  // Ten entries: the program name and nine arguments; argv[4] is not checked here.
  const char* argv[] = {"client", "127.0.0.1", "2539", "12347", "0", "1080",
                        "1920",   "x",         "720",  "1280"};
  StartParams p;
  ASSERT_EQ(parseStartParams(10, argv, p), ParseResult::Ok);
  EXPECT_STREQ(p.host, "127.0.0.1");
  EXPECT_EQ(p.videoPort, 2539);
  EXPECT_EQ(p.daemonPort, 12347);
  EXPECT_EQ(p.displayWidth, 1080);
  EXPECT_EQ(p.displayHeight, 1920);
  EXPECT_EQ(p.displayRotation, 0);  // non-numeric rotation parses as 0
  EXPECT_EQ(p.videoWidth, 720);
  EXPECT_EQ(p.videoHeight, 1280);
  EXPECT_TRUE(startParamsAcceptable(p));
}

TEST(StartParams, RefusesWrongCountsAndLongHosts) {
  const char* argv[] = {"client", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  StartParams p;
  EXPECT_EQ(parseStartParams(9, argv, p), ParseResult::WrongArgumentCount);
  EXPECT_EQ(parseStartParams(11, argv, p), ParseResult::WrongArgumentCount);
  // A 16-character host is refused, and the 15-character one below it is accepted.
  const char* longHost[] = {"client", "255.255.255.2555", "0", "0", "0", "1", "1", "0", "1", "1"};
  EXPECT_EQ(parseStartParams(10, longHost, p), ParseResult::HostTooLong);
  const char* fits[] = {"client", "255.255.255.255", "0", "0", "0", "1", "1", "0", "1", "1"};
  EXPECT_EQ(parseStartParams(10, fits, p), ParseResult::Ok);
}

TEST(StartParams, AcceptanceNeedsHostAndWidths) {
  // Acceptance needs a non-empty host and nonzero display and video widths; -1 passes, so
  // negatives are not refused.
  struct Case { const char* host; const char* displayWidth; const char* videoWidth; bool ok; } cases[] = {
      {"10.0.0.2", "1080", "720", true}, {"", "1080", "720", false},
      {"10.0.0.2", "0", "720", false},   {"10.0.0.2", "1080", "0", false},
      {"10.0.0.2", "abc", "720", false}, {"10.0.0.2", "-1", "-1", true},
  };
  for (const auto& c : cases) {
    const char* argv[] = {"client", c.host, "2539", "12347", "0", c.displayWidth, "0", "0", c.videoWidth, "0"};
    StartParams p;
    ASSERT_EQ(parseStartParams(10, argv, p), ParseResult::Ok);
    EXPECT_EQ(startParamsAcceptable(p), c.ok) << c.host << " " << c.displayWidth << " " << c.videoWidth;
  }
}

TEST(ProgramPath, JoinsToTheProgramDirectory) {
  // The trailing slash is dropped, backslashes become slashes, absolute paths are kept as given,
  // and a result that would be too long becomes empty.
  setenv("TAVRIN_HOME", "/opt/tavrin/", 1);
  EXPECT_EQ(programDirectory(), "/opt/tavrin");
  EXPECT_EQ(programPath("Data\\font.ttf"), "/opt/tavrin/Data/font.ttf");
  EXPECT_EQ(programPath("/etc/x"), "/etc/x");
  EXPECT_EQ(programPath("C:\\x\\y"), "C:/x/y");
  EXPECT_EQ(programPath(std::string(300, 'a')), "");
  unsetenv("TAVRIN_HOME");
  // Without the variable, the directory is the build-time test binary directory.
  EXPECT_EQ(programDirectory(), TAVRIN_TEST_BIN_DIR);
}

TEST(DelayedRun, RunsOnceAfterTheDelayOnItsOwnThread) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::thread::id> ran;
  DelayedRun run;
  ASSERT_TRUE(run.start(
      [&] {
        std::lock_guard lock(m);
        ran.push_back(std::this_thread::get_id());
        cv.notify_all();
      },
      std::chrono::milliseconds(20)));
  // The first run is still waiting out its 20 ms here.
  EXPECT_FALSE(run.start([] {}, std::chrono::milliseconds(0)));  // one run at a time
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !ran.empty(); }));
  }
  // cancel after the function has finished still returns and frees the run for a new start.
  run.cancel();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NE(ran[0], std::this_thread::get_id());
  // After the owner let go of it, a new run may start.
  EXPECT_TRUE(run.start([] {}, std::chrono::milliseconds(0)));
  EXPECT_FALSE(run.start(nullptr, std::chrono::milliseconds(0)));
}

TEST(DelayedRun, CancelDuringTheDelaySkipsTheFunction) {
  std::atomic<bool> ran{false};
  {
    DelayedRun run;
    ASSERT_TRUE(run.start([&] { ran = true; }, std::chrono::hours(1)));
  }  // the destructor cancels, without waiting out the hour
  EXPECT_FALSE(ran);
}

TEST(DelayedRun, CancelWaitsForAFunctionAlreadyRunning) {
  std::atomic<bool> inside{false}, finished{false};
  DelayedRun run;
  ASSERT_TRUE(run.start(
      [&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
      },
      std::chrono::milliseconds(0)));
  // Spins for at most five seconds until the function is inside its 100 ms sleep, so cancel meets
  // it mid-run.
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !inside && std::chrono::steady_clock::now() < end;)
    std::this_thread::yield();
  ASSERT_TRUE(inside);
  run.cancel();
  // What the function used may be released now: it is no longer inside.
  EXPECT_TRUE(finished);
}

TEST(Singleton, OneInstancePerClass) {
  // A type local to the test gives a Singleton instance that no other test shares.
  struct A { int v = 0; };
  Singleton<A>::instance().v = 5;
  EXPECT_EQ(Singleton<A>::instance().v, 5);
  EXPECT_EQ(&Singleton<A>::instance(), &Singleton<A>::instance());
}

// The one cut that both the adb fields and the message board use.
TEST(Utf8, CutNeverSplitsASequence) {
  // Each case cuts at max bytes; a 3- or 4-byte sequence that does not fit whole is dropped, so a
  // limit of 3 on the emoji text leaves nothing.
  struct Case {
    std::string text;
    size_t max;
    std::string cut;
  } cases[] = {
      {"ab断", 3, "ab"},       {"ab断", 4, "ab"},  {"ab断", 5, "ab断"}, {"ab断", 9, "ab断"},
      {"é", 1, ""},            {"aé", 2, "a"},     {"😀x", 3, ""},      {"😀x", 4, "😀"},
      {"", 0, ""},             {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cutUtf8(c.text, c.max), c.cut) << c.text << " " << c.max;
}
