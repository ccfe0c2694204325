#include "launcher/setup/RunTool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace tavrin {
namespace {

// Owns the handles of one spawn so every early return releases them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actionsReady = false, attrReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

int runTool(const std::string& program, const std::vector<std::string>& args, std::string& output,
            const ToolLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.deadline;
  output.clear();
  std::vector<std::string> argvText;
  if (!program.empty()) argvText.push_back(program);
  argvText.insert(argvText.end(), args.begin(), args.end());
  if (argvText.empty()) {
    output = strerror(ENOENT);
    return -1;
  }
  std::vector<char*> argv;
  for (auto& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  // Close-on-exec on both ends: another thread's child must never inherit
  // this pipe, or our read would wait for that child too. The dup2 below
  // gives this child its own copies without the flag.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    output = strerror(errno);
    return -1;
  }
  int readEnd = fds[0], writeEnd = fds[1];

  SpawnSetup setup;
  int err = posix_spawn_file_actions_init(&setup.actions);
  if (err == 0) {
    setup.actionsReady = true;
    err = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDOUT_FILENO);
  if (err == 0) err = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd, STDERR_FILENO);
  if (err == 0) {
    err = posix_spawnattr_init(&setup.attr);
    setup.attrReady = err == 0;
  }
  if (err == 0) {
    // The host may block or ignore signals in its threads; the tool starts clean.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    err = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  if (err == 0) {
    err = program.empty() ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ)
                          : posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  }
  closeFd(writeEnd);
  if (err != 0) {
    closeFd(readEnd);
    output = strerror(err);
    return -1;
  }

  // Read until the tool closes its end or the deadline passes; past the cap
  // the bytes are still read, so the tool never blocks on a full pipe.
  bool late = false;
  char piece[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd p{readEnd, POLLIN, 0};
    int ready = poll(&p, 1, int(std::min<long long>(left, 60000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(readEnd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() < limits.outputCap)
      output.append(piece, std::min(size_t(n), limits.outputCap - output.size()));
  }
  closeFd(readEnd);

  // A tool may close its output and still run on: its end is awaited up to
  // the same deadline, then it is killed.
  int status = 0;
  pid_t waited = 0;
  auto pause = std::chrono::milliseconds(1);
  while (!late) {
    waited = waitpid(pid, &status, WNOHANG);
    if (waited < 0 && errno == EINTR) continue;
    if (waited != 0) break;
    if (Clock::now() >= deadline) {
      late = true;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  if (late) {
    kill(pid, SIGKILL);
    do waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    return -1;
  }
  if (waited != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace tavrin
