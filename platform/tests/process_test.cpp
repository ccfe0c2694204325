// Child processes: start failures reported to the caller, the pipes, the
// clean signal state a child starts with, and the ways to end one.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Process.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// What the child writes until it closes the pipe, or until `until` was
// read (at most 5 s).
std::string readAll(int fd, const std::string& until = {}) {
  std::string text;
  char buffer[4096];
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    if (!until.empty() && text.find(until) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  return text;
}

Process start(const std::vector<std::string>& args, SpawnOptions options = {}) {
  options.searchPath = true;
  int error = 0;
  auto child = Process::spawn(args, options, error);
  EXPECT_TRUE(child) << args[0] << ": " << error;
  return child ? std::move(*child) : Process();
}

}  // namespace

TEST(Process, AProgramThatCannotRunIsReportedByTheStart) {
  test::TempDir dir;
  std::string plain = dir.file("not-executable");
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  chmod(plain.c_str(), 0644);
  struct Case {
    std::vector<std::string> args;
    bool searchPath;
    int error;
  } cases[] = {
      {{dir.file("missing")}, false, ENOENT},
      {{"tavrin-no-such-program"}, true, ENOENT},
      {{plain}, false, EACCES},
      {{}, false, ENOENT},
  };
  for (const auto& c : cases) {
    SpawnOptions options;
    options.searchPath = c.searchPath;
    int error = 0;
    EXPECT_FALSE(Process::spawn(c.args, options, error)) << (c.args.empty() ? "" : c.args[0]);
    EXPECT_EQ(error, c.error) << (c.args.empty() ? "" : c.args[0]);
  }
}

TEST(Process, OutputPipesAndNullInput) {
  const std::vector<std::string> script = {"sh", "-c", "echo out; echo err >&2; cat; echo end"};
  SpawnOptions both;
  both.output = SpawnOptions::Output::PipeBoth;
  both.nullInput = true;
  Process child = start(script, both);
  // The input is empty at once, so cat ends and the script goes on.
  EXPECT_EQ(readAll(child.output()), "out\nerr\nend\n");
  int status = child.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  SpawnOptions outOnly;
  outOnly.output = SpawnOptions::Output::Pipe;
  outOnly.nullInput = true;
  Process second = start({"sh", "-c", "echo out; echo err >&2"}, outOnly);
  EXPECT_EQ(readAll(second.output()), "out\n");
  second.wait();

  SpawnOptions quiet;
  quiet.output = SpawnOptions::Output::PipeQuiet;
  Process third = start({"sh", "-c", "echo out; echo err >&2; test -w /dev/stderr && echo writable"}, quiet);
  EXPECT_EQ(readAll(third.output()), "out\nwritable\n");
  third.wait();
}

TEST(Process, PipeEndsStayOutOfOtherChildren) {
  SpawnOptions piped;
  piped.output = SpawnOptions::Output::Pipe;
  piped.nullInput = true;
  Process holder = start({"sleep", "30"}, piped);
  // A child started meanwhile (by another thread, say) must not hold the
  // first one's pipe, or a read there would wait for this child too.
  std::string end = "/proc/self/fd/" + std::to_string(holder.output());
  Process other = start({"sh", "-c", "test -e " + end + " && echo held || echo gone"}, piped);
  EXPECT_EQ(readAll(other.output()), "gone\n");
  other.wait();
}

TEST(Process, OnlyStandardDescriptorsWhenAsked) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // inheritable on purpose
  std::string inherited = "/proc/self/fd/" + std::to_string(fds[1]);
  SpawnOptions options;
  options.output = SpawnOptions::Output::Pipe;
  Process open = start({"sh", "-c", "test -e " + inherited + " && echo held || echo gone"}, options);
  EXPECT_EQ(readAll(open.output()), "held\n");
  open.wait();
  options.onlyStandardDescriptors = true;
  Process closed = start({"sh", "-c", "test -e " + inherited + " && echo held || echo gone"}, options);
  EXPECT_EQ(readAll(closed.output()), "gone\n");
  closed.wait();
  close(fds[0]);
  close(fds[1]);
}

TEST(Process, ChildStartsWithNoBlockedOrIgnoredSignals) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  SpawnOptions piped;
  piped.output = SpawnOptions::Output::Pipe;
  Process child = start({"cat", "/proc/self/status"}, piped);
  std::string status = readAll(child.output());
  child.wait();
  signal(SIGPIPE, oldPipe);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  std::istringstream lines(status);
  std::string line, blocked, ignored;
  while (std::getline(lines, line)) {
    if (line.rfind("SigBlk:", 0) == 0) blocked = line.substr(7);
    if (line.rfind("SigIgn:", 0) == 0) ignored = line.substr(7);
  }
  ASSERT_FALSE(blocked.empty());
  EXPECT_EQ(std::stoull(blocked, nullptr, 16), 0u);
  EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(Process, WaitWithADeadlineThenEnding) {
  Process quick = start({"sh", "-c", "exit 3"});
  auto status = quick.wait(5s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3);

  Process slow = start({"sleep", "30"});
  EXPECT_FALSE(slow.wait(50ms));
  // A child that obeys the polite signal ends by it.
  int ended = slow.stop(SIGTERM, 5s);
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM);

  // One that ignores it (the ignored signal passes through its exec) is killed.
  SpawnOptions piped;
  piped.output = SpawnOptions::Output::Pipe;
  Process stubborn = start({"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"}, piped);
  ASSERT_EQ(readAll(stubborn.output(), "\n"), "ready\n");
  int killed = stubborn.stop(SIGTERM, 300ms);
  EXPECT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL);
  EXPECT_EQ(stubborn.pid(), -1);
}

TEST(Process, AChildLeftBehindIsKilledAndReaped) {
  pid_t pid;
  {
    Process child = start({"sleep", "30"});
    pid = child.pid();
    ASSERT_GT(pid, 0);
  }
  // Reaped: no zombie of it is left to wait for.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}
