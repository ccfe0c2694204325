/*
 * Starts and owns child processes through posix_spawn. spawn builds argv, an optional
 * close-on-exec pipe, file actions for the standard descriptors and an attribute that resets the
 * signal mask and SIGPIPE, then hands the pid and the pipe's read end to a Process. The timed wait
 * polls without blocking, the untimed wait blocks, and stop escalates to SIGKILL. The destructor
 * and move assignment kill and reap any child still held. A pid_ of -1 means no child, and every
 * path that reaps or gives up the child sets it back to -1.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace tavrin {

namespace {

// Owns the handles of one spawn so every early return releases them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // These flags record which init succeeded, so the destructor destroys only the objects that were
  // set up.
  bool actionsReady = false, attrReady = false;
  ~SpawnSetup() {
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attrReady) posix_spawnattr_destroy(&attr);
  }
};

// Retries waitpid when a signal interrupts it.
pid_t waitEintr(pid_t pid, int* status, int flags) {
  pid_t r;
  do r = waitpid(pid, status, flags);
  while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

Process::~Process() {
  // With a zero grace, stop sends SIGKILL and then reaps the child with a blocking wait.
  if (pid_ > 0) stop(SIGKILL, std::chrono::milliseconds(0));
}

// The moved-from object gets -1, so its destructor leaves the child alone.
Process::Process(Process&& other) noexcept : pid_(std::exchange(other.pid_, -1)), output_(std::move(other.output_)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // Any child already held is killed and reaped before another one is taken over.
    if (pid_ > 0) stop(SIGKILL, std::chrono::milliseconds(0));
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::move(other.output_);
  }
  return *this;
}

std::optional<Process> Process::spawn(const std::vector<std::string>& args, const SpawnOptions& options,
                                      int& error) {
  error = 0;
  // An empty program name is reported as ENOENT without trying to spawn.
  if (args.empty() || args[0].empty()) {
    error = ENOENT;
    return std::nullopt;
  }
  std::vector<char*> argv;
  // argv points into the strings in args; posix_spawn does not change them, and they only need to
  // live through the call.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  UniqueFd readEnd, writeEnd;
  if (options.output != SpawnOptions::Output::Inherit) {
    int fds[2];
    // Both ends are close-on-exec; dup2 in the child gives it standard descriptors without that
    // flag.
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error = errno;
      return std::nullopt;
    }
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
  }

  SpawnSetup setup;
  // Each step runs only when all earlier ones succeeded, so err keeps the first failure.
  int err = posix_spawn_file_actions_init(&setup.actions);
  setup.actionsReady = err == 0;
  if (err == 0 && options.nullInput)
    err = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // writeEnd exists for every Output except Inherit.
  if (err == 0 && writeEnd) err = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDOUT_FILENO);
  if (err == 0 && options.output == SpawnOptions::Output::PipeBoth)
    err = posix_spawn_file_actions_adddup2(&setup.actions, writeEnd.get(), STDERR_FILENO);
  if (err == 0 && options.output == SpawnOptions::Output::PipeQuiet)
    err = posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (err == 0 && options.onlyStandardDescriptors)
    err = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (err == 0) {
    err = posix_spawnattr_init(&setup.attr);
    setup.attrReady = err == 0;
  }
  if (err == 0) {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The results of setsigmask and setsigdefault are not checked; only setflags decides err.
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &defaults);
    err = posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  // glibc's posix_spawn waits until the exec happened, so a program that
  // cannot be run fails here rather than as a child that exits at once.
  if (err == 0)
    err = options.searchPath ? posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ)
                             : posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), environ);
  if (err != 0) {
    error = err;
    return std::nullopt;
  }
  // When spawn returns, writeEnd closes the parent's copy, so reads from output() reach end of
  // file once the child side closes the pipe.
  Process child;
  child.pid_ = pid;
  child.output_ = std::move(readEnd);
  return child;
}

std::optional<int> Process::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return std::nullopt;
  const auto end = std::chrono::steady_clock::now() + limit;
  // The sleeps go 1, 2, 4, 8, 16, then 20 ms each, and never run past the deadline.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t r = waitEintr(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return status;
    }
    // For example ECHILD, when the child was already reaped elsewhere; -1 comes back as a status
    // and the pid is forgotten.
    if (r < 0) {  // not ours to wait for any more
      pid_ = -1;
      return -1;
    }
    // Here waitpid returned 0, so the child is still running.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, end - std::chrono::steady_clock::now()));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

int Process::wait() {
  if (pid_ <= 0) return -1;
  int status = -1;
  // pid_ is cleared before waiting; the status stays -1 when waitpid fails.
  waitEintr(std::exchange(pid_, -1), &status, 0);
  return status;
}

int Process::stop(int polite, std::chrono::milliseconds grace) {
  if (pid_ <= 0) return -1;
  kill(pid_, polite);
  if (polite != SIGKILL) {
    // A child that ends within grace returns its status; otherwise, if pid_ is still set, SIGKILL
    // and a blocking wait follow.
    if (auto status = wait(grace)) return *status;
    if (pid_ > 0) kill(pid_, SIGKILL);
  }
  return wait();
}

// Neither kills nor reaps, and the output pipe stays with this object.
pid_t Process::release() { return std::exchange(pid_, -1); }

}  // namespace tavrin
