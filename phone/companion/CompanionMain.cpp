/*
 * Starts the companion service or, given --stop, ends the phone programs. A start takes an
 * exclusive non-blocking flock on a lock file in the phone directory, so a second start finds the
 * first and still reports success. It then opens both sockets, prints TOKEN-SUCCESS, detaches and
 * runs the server loop until its wait fails. endPrograms looks through /proc for processes whose
 * command line runs each named program, sends SIGTERM, sends SIGKILL once the grace period is
 * over, and then waits briefly for each to go.
 */
#include "phone/companion/CompanionMain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/Ports.h"
#include "phone/companion/CompanionServer.h"
#include "phone/daemon/ProgramMatch.h"
#include "platform/Log.h"
#include "platform/PhoneDir.h"
#include "platform/ProcessList.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"
#include "platform/net/ListenAddress.h"

namespace tavrin::companion {

namespace {

constexpr const char* LOCK_FILE = "tavrincompanion.lock";

// Logs the message and prints it on stderr, returning -1 so a caller can write `return fail(...)`
// as the exit status.
int fail(const std::string& message) {
  logLine(COMPANION_LOG_TAG, "%s", message.c_str());
  fprintf(stderr, "%s\n", message.c_str());
  return -1;
}

// Two forks and a new session, so the adb shell command that started us
// ends (and a pulled cable does not end us); standard streams on /dev/null.
// The lock and the sockets are kept: they were opened close-on-exec before.
void detach() {
  // The parent leaves with _exit, which does not flush stdio. The child is not a group leader, so
  // the setsid below can succeed.
  pid_t pid = fork();
  if (pid < 0) exit(-1);
  if (pid > 0) _exit(0);
  setsid();
  signal(SIGHUP, SIG_IGN);
  // The grandchild is not a session leader, so it can never take a controlling terminal.
  pid = fork();
  if (pid < 0) exit(-1);
  if (pid > 0) _exit(0);
  if (UniqueFd null(open("/dev/null", O_RDWR | O_CLOEXEC)); null) {
    dup2(null.get(), 0);
    dup2(null.get(), 1);
    dup2(null.get(), 2);
  }
}

// A process that has ended but is not yet reaped runs nothing.
bool running(pid_t pid) {
  // The state letter sits two places after the last ')', because the command name in parentheses
  // may itself hold ')'. For example, in "123 (sh) S 1 ..." it is 'S'. A process already gone
  // leaves no file, hence empty text, hence false.
  std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// Gives the programs three seconds in all and exits with 0 however many it ended, even none.
int stopPrograms() {
  for (const Ended& e : endPrograms(phoneProgramNames(), getpid(), std::chrono::seconds(3)))
    printf("ended %s %d\n", e.name.c_str(), int(e.pid));
  return 0;
}

}  // namespace

const std::vector<std::string>& phoneProgramNames() {
  static const std::vector<std::string> names{"tavrindaemon", "tavrinmirror", "tavrininput", "tavrincompanion"};
  return names;
}

std::vector<Ended> endPrograms(const std::vector<std::string>& names, pid_t self, std::chrono::milliseconds grace) {
  std::vector<Ended> ended;
  for (const std::string& name : names) {
    for (pid_t pid : processIds()) {
      // The companion's own name is in the list, so the process running --stop must not signal
      // itself.
      if (pid == self) continue;
      std::string commandLine = readWholeFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
      if (!commandLineRunsProgram(commandLine, name) || !running(pid)) continue;
      // Only ids whose SIGTERM was delivered are listed, waited for and escalated.
      if (kill(pid, SIGTERM) == 0) ended.push_back({name, pid});
    }
  }
  // One deadline is shared by all the signalled processes, so the total wait is about `grace`, not
  // `grace` per process.
  const auto end = std::chrono::steady_clock::now() + grace;
  for (const Ended& e : ended) {
    while (running(e.pid) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (running(e.pid)) kill(e.pid, SIGKILL);
  }
  for (const Ended& e : ended) {
    // After SIGKILL each gets up to 100 × 10 ms, one second, to stop running before the list is
    // returned.
    for (int i = 0; i < 100 && running(e.pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ended;
}

int runCompanion(int argc, const char* const* argv) {
  const char* program = argc > 0 && argv[0] ? argv[0] : "tavrincompanion";
  if (argc == 2 && std::strcmp(argv[1], "--stop") == 0) return stopPrograms();
  if (argc != 1) {
    fprintf(stderr, "usage: %s [--stop]\n", program);
    return -1;
  }
  // Ignored, so a write to a closed pipe or socket returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  // Cleared so the lock file really gets mode 0666, and a later start under another user can still
  // open it.
  umask(0);
  if (!ensurePhoneDir()) return fail("can't make phone directory " + phoneDir());
  const std::string lockPath = phonePath(LOCK_FILE);
  int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) return fail("can't open lock file " + lockPath);
  // The lock lives as long as this descriptor, which is never closed. It stays held through the
  // forks in detach, because the children share the open file.
  if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
    // The service is up: for the starter that is success.
    printf("tavrincompanion is already running.\nTOKEN-SUCCESS\n");
    return 0;
  }

  const ListenAddress address = phoneListenAddress();
  if (!address.valid) logLine(COMPANION_LOG_TAG, "%s is no address, listening on loopback.", LISTEN_ADDRESS_VARIABLE);
  // Static because the server keeps `facts` by reference, and both must outlive everything until
  // the process exits.
  static DumpsysFacts facts;
  static CompanionServer server(facts);
  std::string error;
  // The sockets are opened before detaching, so a bind failure still reaches the starter on stderr
  // with status -1.
  if (!server.open(address.address, uint16_t(APP_PORT), uint16_t(DISCOVERY_PORT), &error))
    return fail("can't listen: " + error);

  // Flushed before the first fork, or each copy would print it again.
  fputs("TOKEN-SUCCESS\n", stdout);
  fflush(stdout);
  detach();
  logLine(COMPANION_LOG_TAG, "serving on %s, TCP %d and UDP %d", listenAddressText(address.address).c_str(),
          APP_PORT, DISCOVERY_PORT);
  server.run();
  // run returns only when poll fails with an error other than EINTR.
  logLine(COMPANION_LOG_TAG, "wait failed, exit.");
  return -1;
}

}  // namespace tavrin::companion
