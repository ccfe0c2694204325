#include "launcher/setup/ClientLauncher.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "launcher/setup/HostDirectory.h"
#include "platform/Process.h"
#include "platform/x11/X11Window.h"

namespace tavrin {
namespace {

std::atomic<pid_t> lastClient{0};

// The launcher's own descriptors (the host's sockets, pipes of tools run
// meanwhile) stay with the launcher. The caller reaps the child.
pid_t spawnWithoutInheritance(const std::vector<std::string>& args) {
  SpawnOptions options;
  options.onlyStandardDescriptors = true;
  int error = 0;
  std::optional<Process> child = Process::spawn(args, options, error);
  return child ? child->release() : -1;
}

int exitCodeOf(pid_t pid) {
  int status = 0;
  pid_t got;
  do {
    got = waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid || !WIFEXITED(status)) return -1;
  return int(static_cast<signed char>(WEXITSTATUS(status)));
}

bool clientWindowShown(X11Display& x) {
  return x.ok() && !x.findWindows(CLIENT_WINDOW_TITLE, CLIENT_WINDOW_CLASS).empty();
}

}  // namespace

std::string clientProgramPath() { return hostPath("TavrinMirrorClient"); }
std::string updaterProgramPath() { return hostPath("TavrinUpdate"); }

std::vector<std::string> clientArguments(const std::string& program, const StartParams& params) {
  const std::string host(params.host, strnlen(params.host, sizeof params.host));
  return {program,
          host,
          std::to_string(params.videoPort),
          std::to_string(params.daemonPort),
          std::to_string(params.reserved),
          std::to_string(params.displayWidth),
          std::to_string(params.displayHeight),
          std::to_string(params.displayRotation),
          std::to_string(params.videoWidth),
          std::to_string(params.videoHeight)};
}

int startClient(const StartParams& params) { return startClient(clientProgramPath(), params); }

int startClient(const std::string& program, const StartParams& params) {
  if (program.empty()) return 0;
  // A client left running earlier without a window may have ended since.
  if (pid_t previous = lastClient.load(); previous > 0) waitpid(previous, nullptr, WNOHANG);
  const pid_t pid = spawnWithoutInheritance(clientArguments(program, params));
  if (pid <= 0) return 0;
  lastClient = pid;

  // A loaded machine can take seconds to map the window, and a session
  // can end soon after it: looked for often, for as long as the client runs.
  bool shown = false;
  {
    X11Display x;
    const auto giveUp = std::chrono::steady_clock::now() + CLIENT_WINDOW_WAIT;
    while (!(shown = clientWindowShown(x)) && std::chrono::steady_clock::now() < giveUp) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return 0;  // ended without a window
      std::this_thread::sleep_for(CLIENT_WINDOW_POLL);
    }
  }
  if (!shown) return 0;
  return exitCodeOf(pid);
}

pid_t lastClientProcess() { return lastClient.load(); }

bool isClientWindowOpen(const std::string& display) {
  X11Display x(display);
  return clientWindowShown(x);
}

void startUpdater() { startUpdater(updaterProgramPath()); }

void startUpdater(const std::string& program) {
  if (program.empty()) return;
  // Spawned through a short-lived intermediate, which ends at once: the
  // updater is then nobody's child here and is reaped by the system.
  std::vector<std::string> args = {"/bin/sh", "-c", "\"$0\" </dev/null >/dev/null 2>&1 &", program};
  const pid_t shell = spawnWithoutInheritance(args);
  if (shell > 0) exitCodeOf(shell);
}

}  // namespace tavrin
