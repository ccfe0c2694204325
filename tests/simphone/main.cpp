// simphone: a phone for tests, attached to the real adb server with
// "adb connect ADDRESS:PORT". Run it inside a network namespace of its own:
// the phone programs it starts bind the phone ports on its network stack.
//
//   simphone --root DIR [--port 5555] [--unauthorized] [--sdk N] [--abi ABI]
//            [--display :N [--display-sockets DIR]] [--size WxH] [--orientation R]
//            [--env NAME=VALUE]... [--emulator PATH]
//
// DIR stands for the phone's "/": DIR/data/local/tmp is the phone's
// temporary folder and the phone programs' directory; DIR/system/bin holds
// the phone's tools. Prints "READY" once it listens; SIGTERM powers the
// phone off, ending everything that runs on it. Best run as the first process
// of a process namespace, with /proc of its own, as a phone's programs see
// only the phone's processes.
//
// --display-sockets: the folder holding that X server's socket "XN", seen
// by the phone as /tmp/.X11-unix (in a mount namespace of the phone's own).
// From the phone's network namespace the server is only reached through
// that file, and /tmp/.X11-unix/XN itself may belong to any X server of
// another namespace that took the same number.
//
// --emulator runs arm64 programs through the given user-mode emulator
// (qemu-aarch64-static), as an arm64 phone's kernel runs them natively: the
// phone gets a user namespace of its own with a private binfmt_misc (Linux
// 6.7 and later), so this computer's own handling of programs stays as it is.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/simphone/PhoneTools.h"
#include "tests/simphone/SimPhone.h"

using namespace tavrin::simphone;

namespace {

std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* e = readdir(proc)) {
    pid_t pid = pid_t(atoi(e->d_name));
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string text;
    std::getline(stat, text);
    size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// Power-off: everything that runs on the phone ends. We are the reaper of
// whatever detached itself, so grandchildren come back to us as their
// parents die.
[[noreturn]] void powerOff() {
  for (int round = 0; round < 100; ++round) {
    auto children = childrenOf(getpid());
    if (children.empty()) break;
    for (pid_t pid : children) kill(pid, SIGKILL);
    for (pid_t pid : children) waitpid(pid, nullptr, 0);
  }
  _exit(0);
}

// Detached programs that end become our children's zombies; reap those the
// shells do not wait for themselves.
void reapOrphans() {
  for (;;) {
    siginfo_t info{};
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid > 0 &&
        !shellChildren().contains(info.si_pid)) {
      waitpid(info.si_pid, nullptr, WNOHANG);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool makeDirs(const std::string& path) {
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) return true;
  }
}

bool writeText(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
  close(fd);
  return ok;
}

// Registers the emulator for little-endian ARM executables (32-bit ones for
// qemu-arm, else 64-bit ones) in a binfmt_misc of the phone's own, mounted
// at `where` (the registration lasts as long as the mount). Returns what
// failed, empty on success.
std::string runArm64ProgramsThrough(const std::string& emulator, const std::string& where) {
  if (access(emulator.c_str(), X_OK) != 0) return "not an executable";
  const std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("new user namespace: ") + strerror(errno);
  if (!writeText("/proc/self/setgroups", "deny") || !writeText("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !writeText("/proc/self/gid_map", gid + " " + gid + " 1"))
    return std::string("identity map: ") + strerror(errno);
  if (!makeDirs(where)) return std::string("mount point: ") + strerror(errno);
  if (mount("binfmt_misc", where.c_str(), "binfmt_misc", 0, nullptr) != 0)
    return std::string("binfmt_misc (Linux 6.7 or later): ") + strerror(errno);
  // ELF header of an ARM executable; 'F' opens the emulator now, so it
  // is found whatever the phone's programs see as their files.
  const bool arm32 = emulator.substr(emulator.rfind('/') + 1).starts_with("qemu-arm-");
  const std::string rule =
      arm32 ? ":tavrin-arm:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x28\\x00:"
              "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:" +
                  emulator + ":F"
            : ":tavrin-aarch64:M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00:"
              "\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:" +
                  emulator + ":F";
  if (!writeText(where + "/register", rule)) return std::string("register: ") + strerror(errno);
  return "";
}

// Puts `dir` at /tmp/.X11-unix for the phone's programs only: a mount
// namespace of our own, whose changes stay in it. Returns what failed.
std::string showDisplaySockets(const std::string& dir) {
  const char* const sockets = "/tmp/.X11-unix";
  if (unshare(CLONE_NEWNS) != 0) return std::string("new mount namespace: ") + strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("private mounts: ") + strerror(errno);
  // Shared with every X server of this computer when it has to be made.
  if (mkdir(sockets, 01777) == 0) chmod(sockets, 01777);
  if (mount(dir.c_str(), sockets, nullptr, MS_BIND, nullptr) != 0) return strerror(errno);
  return "";
}

int usage() {
  fprintf(stderr,
          "usage: simphone --root DIR [--port 5555] [--unauthorized] [--sdk N] [--abi ABI]\n"
          "                [--display :N [--display-sockets DIR]] [--size WxH] [--orientation R]\n"
          "                [--env NAME=VALUE]... [--emulator PATH]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  std::string name = self.substr(self.rfind('/') + 1);
  if (isPhoneTool(name)) return runPhoneTool(name, argc, argv);

  PhoneConfig config;
  int port = 5555;
  std::string sdk = "22", abi = "x86_64", display, displaySockets, size = "1080x1920", orientation = "0";
  std::vector<std::string> extraEnv;
  std::string emulator;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--root") config.root = value();
    else if (arg == "--port") port = atoi(value().c_str());
    else if (arg == "--unauthorized") config.unauthorized = true;
    else if (arg == "--sdk") sdk = value();
    else if (arg == "--abi") abi = value();
    else if (arg == "--display") display = value();
    else if (arg == "--display-sockets") displaySockets = value();
    else if (arg == "--size") size = value();
    else if (arg == "--orientation") orientation = value();
    else if (arg == "--env") extraEnv.push_back(value());
    else if (arg == "--emulator") emulator = value();
    else return usage();
  }
  if (config.root.empty() || config.root[0] != '/' || port <= 0) return usage();
  while (config.root.size() > 1 && config.root.back() == '/') config.root.pop_back();

  std::string bin = config.root + "/system/bin";
  if (!makeDirs(config.sandbox()) || !makeDirs(bin) || !makeDirs(config.root + "/data/system")) {
    fprintf(stderr, "simphone: cannot make the phone folders under %s\n", config.root.c_str());
    return 1;
  }
  if (!displaySockets.empty()) {
    std::string error = showDisplaySockets(displaySockets);
    if (!error.empty()) {
      fprintf(stderr, "simphone: cannot show the X server's sockets in %s: %s\n", displaySockets.c_str(),
              error.c_str());
      return 1;
    }
  }
  // Before any thread: a user namespace is only made by a single-threaded process.
  if (!emulator.empty()) {
    std::string error = runArm64ProgramsThrough(emulator, config.root + "/proc/sys/fs/binfmt_misc");
    if (!error.empty()) {
      fprintf(stderr, "simphone: cannot run arm64 programs through %s: %s\n", emulator.c_str(), error.c_str());
      return 1;
    }
  }
  char exe[4096] = {};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) <= 0) return 1;
  for (const std::string& tool : phoneToolNames()) {
    std::string link = bin + "/" + tool;
    unlink(link.c_str());
    if (symlink(exe, link.c_str()) != 0) return 1;
  }
  std::string packages = config.root + "/data/system/packages.list";
  if (access(packages.c_str(), F_OK) != 0)
    std::ofstream(packages) << "com.android.shell\ncom.android.settings\n";

  config.env = {
      {"PATH", bin + ":/usr/local/bin:/usr/bin:/bin"},
      {"HOME", config.root},
      {"TMPDIR", config.sandbox()},
      {"LANG", "C"},
      {"TAVRIN_SIM_ROOT", config.root},
      {"TAVRIN_SIM_SDK", sdk},
      {"TAVRIN_SIM_ABI", abi},
      {"TAVRIN_SIM_DISPLAY", size},
      {"TAVRIN_SIM_ORIENTATION", orientation},
      // The phone programs run from the sandbox, on a synthetic display.
      {"TAVRIN_PHONE_DIR", config.sandbox()},
      {"TAVRIN_CAPTURE", "test"},
      // Programs that film the screen themselves ask the phone's own tools.
      {"TAVRIN_SCREENRECORD", bin + "/screenrecord"},
      {"TAVRIN_DUMPSYS", bin + "/dumpsys"},
  };
  // Without a display the input daemon looks for event nodes: an empty
  // folder of the phone's, never this computer's own /dev/input.
  if (!makeDirs(config.root + "/dev/input")) return 1;
  config.env["TAVRIN_INPUT_DIR"] = config.root + "/dev/input";
  if (!display.empty()) {
    config.env["DISPLAY"] = display;
    config.env["TAVRIN_INPUT_BACKEND"] = "x11";
  }
  if (const char* logDir = getenv("TAVRIN_LOG_DIR")) config.env["TAVRIN_LOG_DIR"] = logDir;
  for (const std::string& entry : extraEnv) {
    size_t eq = entry.find('=');
    if (eq == std::string::npos) return usage();
    config.env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }

  // One thread takes the ending signals; every other thread blocks them. As
  // the first process of a process namespace we must also have handlers, or
  // the kernel drops them.
  struct sigaction noted {};
  noted.sa_handler = [](int) {};
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &noted, nullptr);
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  signal(SIGPIPE, SIG_IGN);
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (listenFd < 0 || bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd, 4) != 0) {
    fprintf(stderr, "simphone: cannot listen on port %d: %s\n", port, strerror(errno));
    return 1;
  }

  std::thread([ending] {
    int sig = 0;
    sigwait(&ending, &sig);
    powerOff();
  }).detach();
  std::thread(reapOrphans).detach();

  printf("READY\n");
  fflush(stdout);
  servePhone(listenFd, config);
  powerOff();
}
