/*
 * Starts a private adb server and a simulated phone isolated in network and process namespaces of
 * its own, and lets tests drive them. AdbServer runs "adb start-server" on a free port with its
 * own environment, then finds the detached server among this process's subreaped children so
 * stop() can kill it and wait for it. SimulatedPhone makes a namespace and a veth pair on a /30 of
 * its own, starts the phone program under "ip netns exec" and "unshare", waits for its READY line
 * and records the program's pid. stop(), hostPid() and endPrograms() work from that pid, while
 * attach() and detach() poll AdbServer::state() until the server's list matches.
 */
#include "tests/simphone/SimPhoneFixture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/Subreaper.h"
#include "tests/support/TestNet.h"

namespace tavrin::test {

using namespace std::chrono_literals;

namespace {

// True only when ip ran within ten seconds and exited with 0; a timeout or a missing status counts
// as failure.
bool ip(const std::vector<std::string>& args, std::string* output = nullptr) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto status = runCommand(argv, output, 10s);
  return status && *status == 0;
}

// True when a line of /proc/.../net/tcp{,6} shows a listener on `port`.
bool tableListens(const std::string& path, int port) {
  std::ifstream in(path);
  std::string line;
  // The first line of the table is a header of column names and is skipped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    // `local` is "HEXADDR:HEXPORT" and state 0A is the kernel's TCP_LISTEN; for example
    // "00000000:15B3" in state "0A" is a listener on port 0x15B3 = 5555.
    fields >> slot >> local >> remote >> state;
    size_t colon = local.rfind(':');
    if (colon != std::string::npos && state == "0A" && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
      return true;
  }
  return false;
}

// The link's text names the pid namespace, so two processes share one when these strings are
// equal; empty when the process is gone or the link cannot be read.
std::string pidNamespace(pid_t pid) {
  char link[128] = {};
  std::string path = "/proc/" + std::to_string(pid) + "/ns/pid";
  return readlink(path.c_str(), link, sizeof link - 1) > 0 ? link : "";
}

// Polls the parent's children list for up to five seconds and returns the first pid listed there,
// or 0 when none shows up.
pid_t childOf(pid_t parent) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = 0;
    if (children >> child && child > 0) return child;
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

}  // namespace

// ---- AdbServer -----------------------------------------------------------------

AdbServer::AdbServer() {
  // A detached adb server leaves its launcher; as a child subreaper this process becomes its
  // parent, so it can be found and reaped here.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  port_ = freePort();
  auto before = Subreaper::children("adb");
  std::string output;
  auto status = run({"start-server"}, &output, 30s);
  // A zero exit alone is not enough: the port must also be seen listening within ten seconds. On
  // failure pid_ stays 0, so ok() is false and stop() does nothing.
  if (!status || *status != 0 || !waitListening(port_, 10s)) {
    error_ = "adb start-server failed: " + output;
    return;
  }
  pid_ = Subreaper::waitChild("adb", 5s, before);
  if (pid_ <= 0) error_ = "the adb server did not stay a child of the test";
}

AdbServer::~AdbServer() { stop(); }

void AdbServer::stop() {
  // pid_ is reset to 0 at the end, so a stop() followed by the destructor asks the server to exit
  // only once.
  if (pid_ <= 0) return;
  run({"kill-server"}, nullptr, 10s);
  // The server is first asked to exit; one still alive after five seconds gets SIGKILL and is
  // waited for again.
  if (!Subreaper::waitExit(pid_, 5s)) {
    kill(pid_, SIGKILL);
    Subreaper::waitExit(pid_, 5s);
  }
  pid_ = 0;
}

std::map<std::string, std::string> AdbServer::env() const {
  // TMPDIR: the server's log file goes there.
  return {{"HOME", home_.path()},
          {"TMPDIR", home_.path()},
          {"ANDROID_ADB_SERVER_PORT", std::to_string(port_)},
          {"ADB_EMU", "0"}};
}

std::optional<int> AdbServer::run(const std::vector<std::string>& args, std::string* output,
                                  std::chrono::milliseconds timeout) const {
  std::vector<std::string> argv{"adb"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runCommand(argv, output, timeout, env());
}

std::string AdbServer::state(const std::string& serial) const {
  std::string text;
  run({"devices"}, &text, 10s);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, serial.size() + 1, serial + "\t") == 0) return line.substr(serial.size() + 1);
  }
  return {};
}

// ---- SimulatedPhone --------------------------------------------------------------

SimulatedPhone::SimulatedPhone(const Options& options) {
  // root_ is set even when the phone is skipped for lack of root.
  root_ = dir_.file("phone");
  if (geteuid() != 0) {
    skipReason_ = "a simulated phone needs a network namespace, and making one needs root";
    return;
  }
  // Names and a /30 of 10.211.0.0/16 of our own: the process id and a count
  // keep parallel tests apart; an address already in use is skipped.
  static std::atomic<int> count{0};
  const int n = count++;
  // pid 12345 and n 3 give "12345x3", so the links are "tsp12345x3h" and "tsp12345x3p"; the widest
  // tag still keeps a link name within Linux's 15-character limit for interface names.
  const std::string tag = std::to_string(getpid() % 10000000) + "x" + std::to_string(n % 100);
  netns_ = "tsp" + tag;
  hostLink_ = "tsp" + tag + "h";
  const std::string phoneLink = "tsp" + tag + "p";
  std::string addresses;
  ip({"-o", "-4", "addr", "show"}, &addresses);
  std::string hostAddress;
  for (int attempt = 0; attempt < 64 && hostAddress.empty(); ++attempt) {
    int block = int((unsigned(getpid()) * 37u + unsigned(n) * 101u + unsigned(attempt) * 7919u) % 16384u);
    std::string base = "10.211." + std::to_string(block / 64) + ".";
    std::string host = base + std::to_string((block % 64) * 4 + 1);
    if (addresses.find(" " + host + "/") != std::string::npos) continue;
    hostAddress = host;
    address_ = base + std::to_string((block % 64) * 4 + 2);
  }
  std::string output;
  // On failure netns_ is cleared so the destructor does not try to delete a namespace that was
  // never made.
  if (!ip({"netns", "add", netns_}, &output)) {
    skipReason_ = "cannot make a network namespace: " + output;
    netns_.clear();
    return;
  }
  // The chain stops at the first failing call, leaving its message in `output`; netns_ and
  // hostLink_ stay set so the destructor removes whatever was made.
  if (!ip({"link", "add", hostLink_, "type", "veth", "peer", "name", phoneLink}, &output) ||
      !ip({"link", "set", phoneLink, "netns", netns_}, &output) ||
      !ip({"addr", "add", hostAddress + "/30", "dev", hostLink_}, &output) ||
      !ip({"link", "set", hostLink_, "up"}, &output) ||
      !ip({"-n", netns_, "addr", "add", address_ + "/30", "dev", phoneLink}, &output) ||
      !ip({"-n", netns_, "link", "set", phoneLink, "up"}, &output) ||
      !ip({"-n", netns_, "link", "set", "lo", "up"}, &output)) {
    skipReason_ = "cannot join the namespace to this computer: " + output;
    return;
  }
  serial_ = address_ + ":5555";

  // A process namespace of its own too, with its own /proc: the phone's
  // programs see only the phone's processes, and whatever runs on the phone
  // ends with the phone program, its first process.
  std::vector<std::string> argv{"ip",    "netns",  "exec",   netns_,          "unshare", "--pid",
                                "--fork", "--mount-proc", "--kill-child=SIGTERM", SIMPHONE_PROGRAM, "--root", root_,
                                "--sdk", std::to_string(options.sdk), "--abi", options.abi};
  if (options.unauthorized) argv.push_back("--unauthorized");
  if (!options.display.empty()) {
    argv.push_back("--display");
    argv.push_back(options.display);
    if (!options.displaySockets.empty()) {
      argv.push_back("--display-sockets");
      argv.push_back(options.displaySockets);
    }
  }
  for (const std::string& entry : options.env) {
    argv.push_back("--env");
    argv.push_back(entry);
  }
  if (!options.emulator.empty()) {
    argv.push_back("--emulator");
    argv.push_back(options.emulator);
  }
  if (!phone_.start(argv)) {
    skipReason_ = "cannot start the simulated phone";
    return;
  }
  // The phone program prints READY once it listens; on any other first line, what it printed
  // within the next 100ms is appended to the reason.
  auto line = phone_.readLine(10s);
  if (!line || *line != "READY") {
    skipReason_ = "the simulated phone did not start: " + line.value_or("") + phone_.readAll(100ms);
    return;
  }
  // phone_ is unshare; with --fork the phone program is its child, and phonePid_ is that child's
  // id in this computer's numbering.
  phonePid_ = childOf(phone_.pid());
  if (phonePid_ <= 0) {
    skipReason_ = "the simulated phone's process cannot be found";
    return;
  }
  ok_ = true;
}

// The phone is stopped before its namespace and the host end of the veth pair are deleted.
SimulatedPhone::~SimulatedPhone() {
  stop();
  if (!netns_.empty()) ip({"netns", "del", netns_});
  if (!hostLink_.empty()) ip({"link", "del", hostLink_});
}

void SimulatedPhone::stop() {
  if (phone_.pid() > 0 && phone_.running()) {
    // The phone program ends everything on the phone; unshare, waiting for
    // it, ends after it.
    if (phonePid_ > 0) kill(phonePid_, SIGTERM);
    else phone_.signal(SIGTERM);
    // unshare, still waiting for the phone program, gets five seconds to exit before it is killed.
    if (!phone_.wait(5s)) phone_.kill();
  }
}

// Scans /proc for processes in the phone program's pid namespace; NSpid lists ids from the
// outermost namespace to the innermost, so the last is the phone's own. "NSpid: 48213 7" with
// phonePid 7 gives 48213. 0 when the phone program is gone or nothing matches.
pid_t SimulatedPhone::hostPid(pid_t phonePid) const {
  const std::string ownSpace = pidNamespace(phonePid_);
  if (ownSpace.empty()) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    pid_t pid = pid_t(atoi(e->d_name));
    if (pid <= 0 || pidNamespace(pid) != ownSpace) continue;
    // "NSpid:  <this computer's id> <the phone's id>"
    std::ifstream status("/proc/" + std::string(e->d_name) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("NSpid:", 0) != 0) continue;
      std::istringstream ids(line.substr(6));
      pid_t id = 0, last = 0;
      while (ids >> id) last = id;
      if (last == phonePid) found = pid;
      // Only the NSpid line matters, so reading stops there whether it matched or not.
      break;
    }
    if (found) break;
  }
  closedir(proc);
  return found;
}

// The connect output is not checked; success is judged by polling the device list every 50ms for
// ten seconds, so a phone made with --unauthorized attaches when "unauthorized" is passed as
// `state`.
bool SimulatedPhone::attach(const AdbServer& adb, const std::string& state) {
  if (!ok_) return false;
  std::string output;
  adb.run({"connect", serial_}, &output, 10s);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (adb.state(serial_) == state) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

bool SimulatedPhone::detach(const AdbServer& adb) {
  if (!ok_) return false;
  adb.run({"disconnect", serial_}, nullptr, 10s);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // An empty state means the server no longer lists the serial.
    if (adb.state(serial_).empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

int SimulatedPhone::endPrograms() {
  const std::string ownSpace = pidNamespace(phonePid_);
  // Never this computer's own processes.
  if (ownSpace.empty() || ownSpace == pidNamespace(getpid())) return 0;
  std::vector<pid_t> found;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* e = readdir(proc)) {
      pid_t pid = pid_t(atoi(e->d_name));
      // phonePid_ is left out so the phone program itself survives.
      if (pid > 0 && pid != phonePid_ && pidNamespace(pid) == ownSpace) found.push_back(pid);
    }
    closedir(proc);
  }
  // The phone program reaps them: it is the first process of their namespace.
  for (pid_t pid : found) kill(pid, SIGKILL);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  // kill(pid, 0) succeeds while the pid exists, zombies included, until the phone program reaps
  // it; all waits share one five-second deadline. The count returned is of processes signalled,
  // ended or not.
  for (pid_t pid : found)
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return int(found.size());
}

bool SimulatedPhone::listening(int port) {
  // /proc/PID/net shows the tables of that process's network namespace; unshare runs inside the
  // phone's, so these are the phone's sockets, IPv4 and IPv6.
  std::string net = "/proc/" + std::to_string(phone_.pid()) + "/net/";
  return tableListens(net + "tcp", port) || tableListens(net + "tcp6", port);
}

bool SimulatedPhone::waitListening(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The port is checked before the deadline, so even a zero timeout gives one check.
  while (!listening(port)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

}  // namespace tavrin::test
