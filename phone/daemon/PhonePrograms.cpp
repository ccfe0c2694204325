#include "phone/daemon/PhonePrograms.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Ports.h"
#include "phone/daemon/DaemonLog.h"
#include "phone/daemon/ProgramMatch.h"
#include "platform/Log.h"
#include "platform/PhoneDir.h"
#include "platform/Process.h"
#include "platform/WholeFile.h"

namespace tavrin {

namespace {

constexpr const char* MIRROR_PROGRAM = "tavrinmirror";
constexpr const char* INPUT_PROGRAM = "tavrininput";

using Children = PhonePrograms::Children;

constexpr std::chrono::milliseconds STOP_GRACE{2000};
constexpr std::chrono::milliseconds LISTEN_WAIT{700};

// Waits for the child's end without reaping it, clears its slot, then reaps
// it: while a slot holds a pid, that pid cannot have been reused, so a
// signal sent under the lock always reaches our own child.
void waitForChild(pid_t pid, std::shared_ptr<Children> children, pid_t Children::*slot) {
  logLine(DAEMON_LOG_TAG, "wait for process end: %d", int(pid));
  siginfo_t info{};
  while (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(children->mutex);
    if (children.get()->*slot == pid) children.get()->*slot = 0;
  }
  children->reaped.notify_all();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  logLine(DAEMON_LOG_TAG, "process end: %d", int(pid));
}

// Ends the running child in `slot`, if any: SIGTERM, then SIGKILL once the
// grace has passed. True when the slot is empty afterwards.
bool endChild(Children& children, pid_t Children::*slot) {
  std::unique_lock<std::mutex> lock(children.mutex);
  pid_t pid = children.*slot;
  if (pid == 0) return true;
  logLine(DAEMON_LOG_TAG, "replace process: %d", int(pid));
  kill(pid, SIGTERM);
  if (children.reaped.wait_for(lock, STOP_GRACE, [&] { return children.*slot != pid; })) return true;
  kill(pid, SIGKILL);
  return children.reaped.wait_for(lock, STOP_GRACE, [&] { return children.*slot != pid; });
}

// Runs args[0] with the rest of `args`. True once the program runs.
bool startChild(const std::shared_ptr<Children>& children, pid_t Children::*slot, const char* kind,
                const char* execFailure, const std::vector<std::string>& args) {
  if (!endChild(*children, slot)) {
    logLine(DAEMON_LOG_TAG, "%s child process does not end.", kind);
    return false;
  }
  int error = 0;
  std::optional<Process> child = Process::spawn(args, SpawnOptions{}, error);
  if (!child) {
    // No process to run it in, or a program that would not run.
    logLine(DAEMON_LOG_TAG, "%s", error == EAGAIN || error == ENOMEM ? "fork error." : execFailure);
    return false;
  }
  // From here the slot and the waiting thread own it.
  pid_t pid = child->release();
  logLine(DAEMON_LOG_TAG, "%s child process started, waiting...", kind);
  {
    std::lock_guard<std::mutex> lock(children->mutex);
    children.get()->*slot = pid;
  }
  try {
    std::thread(waitForChild, pid, children, slot).detach();
  } catch (const std::system_error&) {
    // The program runs all the same; only its reaping is lost, and with it
    // the knowledge of its end: a later start must not signal a reused pid.
    std::lock_guard<std::mutex> lock(children->mutex);
    children.get()->*slot = 0;
  }
  return true;
}

// Whether a socket of this network namespace listens on TCP `port`.
bool portListening(uint16_t port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    const std::string text = readWholeFile(table).value_or("");
    // "  0: 0100007F:09EB 00000000:0000 0A ...": local port, then the state (0A: listen)
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      unsigned local = 0, state = 0;
      if (sscanf(line.c_str(), " %*u: %*[0-9A-Fa-f]:%x %*[0-9A-Fa-f]:%*x %x", &local, &state) == 2 &&
          local == port && state == 0x0A)
        return true;
    }
  }
  return false;
}

// The launcher starts the client as soon as a start is answered, and the
// client connects once: the answer waits (bounded, well inside the
// launcher's one second) until the program listens or has ended.
void waitUntilListening(Children& children, pid_t Children::*slot, uint16_t port, const char* kind) {
  const auto end = std::chrono::steady_clock::now() + LISTEN_WAIT;
  pid_t pid = 0;
  {
    std::lock_guard<std::mutex> lock(children.mutex);
    pid = children.*slot;
  }
  while (!portListening(port)) {
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(children.mutex);
      ended = pid != 0 && children.*slot != pid;
    }
    if (ended || std::chrono::steady_clock::now() >= end) {
      logLine(DAEMON_LOG_TAG, "%s not listening on %u yet.", kind, unsigned(port));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool stopProgram(Children& children, pid_t Children::*slot, const char* name) {
  // Our own child first: another process of that name may be someone
  // else's. Signalled under the lock, as its slot is cleared before it is
  // reaped, so the id cannot have been reused meanwhile.
  std::lock_guard<std::mutex> lock(children.mutex);
  pid_t pid = children.*slot;
  if (pid == 0) pid = findProgramProcess(name);
  if (pid == 0) return true;
  logLine(DAEMON_LOG_TAG, "kill process: %d", int(pid));
  return kill(pid, SIGTERM) == 0;
}

}  // namespace

PhonePrograms::PhonePrograms() : children_(std::make_shared<Children>()) {}

bool PhonePrograms::startMirror(int32_t width, int32_t height, int32_t bitRate) {
  char size[64];
  char rate[64];
  snprintf(size, sizeof size, "%dx%d", width, height);
  snprintf(rate, sizeof rate, "%d", bitRate);
  logLine(DAEMON_LOG_TAG, "mirror start param: %d %d %d", width, height, bitRate);
  if (!startChild(children_, &Children::mirror, "mirror", "error start tavrinmirror, exit process.",
                  {phonePath(MIRROR_PROGRAM), "--s", size, "--b", rate}))
    return false;
  // Its event port opens before its video port.
  waitUntilListening(*children_, &Children::mirror, VIDEO_PORT, "mirror");
  return true;
}

bool PhonePrograms::startInput(int32_t port) {
  char text[64];
  snprintf(text, sizeof text, "%d", port);
  if (!startChild(children_, &Children::input, "input", "error start tavrininput, exit process.",
                  {phonePath(INPUT_PROGRAM), text}))
    return false;
  if (port > 0 && port <= 65535) waitUntilListening(*children_, &Children::input, uint16_t(port), "input");
  return true;
}

bool PhonePrograms::stopMirror() { return stopProgram(*children_, &Children::mirror, MIRROR_PROGRAM); }

bool PhonePrograms::stopInput() { return stopProgram(*children_, &Children::input, INPUT_PROGRAM); }

}  // namespace tavrin
