#include "launcher/setup/AdbHelper.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "adb/AdbConnection.h"
#include "launcher/setup/HostDirectory.h"
#include "launcher/setup/PhoneChoice.h"
#include "launcher/setup/RunTool.h"

namespace tavrin {

AdbHelper::AdbHelper() : path_(hostPath("adbtool/adb")) {}

int AdbHelper::run(const std::vector<std::string>& args, std::string& output, Step step) const {
  ToolLimits limits;
  limits.deadline = step == Step::Transfer ? times_.transfer : times_.query;
  return runTool(path_, withChosenPhone(args), output, limits);
}

bool parseToolDevices(const std::string& text, std::vector<std::string>& serials) {
  std::vector<std::string> lines;
  if (!splitFields(text.c_str(), '\n', lines)) return false;
  for (const auto& line : lines) {
    if (line.size() <= 1) continue;
    std::vector<std::string> fields;
    if (!splitFields(line.c_str(), '\t', fields) || fields.size() < 2) continue;
    // Windows builds of adb end the line in CR LF, Linux builds in LF alone.
    if (fields[1] != "device" && fields[1] != "device\r") continue;
    if (fields[0].find("emulator") != std::string::npos) continue;
    serials.push_back(fields[0]);
  }
  return true;
}

bool showsFailedDaemonStart(const std::string& text) {
  return text.find("* failed to start daemon") != std::string::npos;
}

bool AdbHelper::listToolDevices(std::vector<std::string>& serials) const {
  std::string output;
  if (run({"devices"}, output) != 0) return false;
  if (!parseToolDevices(output, serials)) return false;
  narrowToChosenPhone(serials);
  return true;
}

std::string AdbHelper::toolDevicesText() const {
  std::string output;
  run({"devices"}, output);
  return output;
}

bool AdbHelper::startServer() const {
  std::string output;
  if (run({"start-server"}, output) != 0) return false;
  return output.empty() || output.find("successfully") != std::string::npos;
}

bool AdbHelper::push(const std::string& serial, const std::string& pcFile, const std::string& phonePath) const {
  std::string output;
  return run({"-s", serial, "push", pcFile, phonePath}, output, Step::Transfer) == 0;
}

bool AdbHelper::forward(const std::string& serial, int pcPort, int phonePort) const {
  std::string output;
  return run({"-s", serial, "forward", "tcp:" + std::to_string(pcPort), "tcp:" + std::to_string(phonePort)},
             output) == 0;
}

bool AdbHelper::hasToolDevice() const {
  std::vector<std::string> serials;
  return listToolDevices(serials) && !serials.empty();
}

bool AdbHelper::isUnauthorized() const {
  std::string text = toolDevicesText();
  return !text.empty() && text.find("unauthorized") != std::string::npos;
}

bool AdbHelper::daemonFailedToStart() const {
  std::string text = toolDevicesText();
  return !text.empty() && showsFailedDaemonStart(text);
}

bool AdbHelper::hostServicesKnown() const {
  std::string output;
  run({"shell", "ls", "/data/local/tmp"}, output);
  return output.find("unknown host service") == std::string::npos;
}

pid_t AdbHelper::findPortOwner() const { return tavrin::findPortOwner(adbServerPort()); }

std::string AdbHelper::otherPortHolder() const {
  pid_t owner = findPortOwner();
  if (owner <= 0 || owner == getpid()) return {};
  std::string name = programName(owner);
  if (name == "adb") return {};
  return name.empty() ? "process " + std::to_string(owner) : name;
}

bool AdbHelper::repairServer(std::string* holder) const {
  return tavrin::repairServer(*this, adbServerPort(), holder);
}

// ---- port owner ----------------------------------------------------------

namespace {

constexpr unsigned TCP_STATE_CLOSE = 0x07;   // bound, not listening
constexpr unsigned TCP_STATE_LISTEN = 0x0A;
// The socket-diagnostics pseudo-state that asks for sockets that are bound
// and neither listening nor connected (Linux 6.8 and later).
constexpr unsigned TCP_BOUND_INACTIVE = 13;

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<pid_t> processIds() {
  std::vector<pid_t> ids;
  DIR* dir = opendir("/proc");
  if (!dir) return ids;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long id = strtol(entry->d_name, &end, 10);
    if (end && *end == '\0' && id > 0) ids.push_back(pid_t(id));
  }
  closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

bool holdsSocket(pid_t pid, const std::vector<std::string>& targets) {
  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(fdDir.c_str());
  if (!dir) return false;
  bool found = false;
  char link[128];
  while (!found) {
    dirent* entry = readdir(dir);
    if (!entry) break;
    if (entry->d_name[0] == '.') continue;
    ssize_t n = readlink((fdDir + "/" + entry->d_name).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    std::string target(link, size_t(n));
    for (const auto& t : targets) found |= target == t;
  }
  closedir(dir);
  return found;
}

// Parent process id from /proc/<pid>/stat; 0 when unknown.
pid_t parentOf(pid_t pid) {
  std::string stat = readWhole("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the name may itself hold blanks and parentheses
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

std::string executablePath(pid_t pid) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// Sockets bound to 127.0.0.1:port that neither listen nor connect. Such a
// socket keeps the adb server from binding, yet /proc/net/tcp never shows it;
// the kernel's socket diagnostics list it on request. Older kernels answer
// with nothing.
std::vector<unsigned long> boundOnlyInodes(uint16_t port) {
  std::vector<unsigned long> inodes;
  int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return inodes;
  timeval timeout{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = 1u << TCP_BOUND_INACTIVE;
  if (send(fd, &message, sizeof message, 0) != ssize_t(sizeof message)) {
    ::close(fd);
    return inodes;
  }
  alignas(nlmsghdr) char buffer[16384];
  for (bool done = false; !done;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    int left = int(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) continue;
      auto* entry = static_cast<inet_diag_msg*>(NLMSG_DATA(h));
      if (entry->idiag_family == AF_INET && entry->id.idiag_src[0] == htonl(INADDR_LOOPBACK) &&
          ntohs(entry->id.idiag_sport) == port && entry->idiag_inode != 0)
        inodes.push_back(entry->idiag_inode);
    }
  }
  ::close(fd);
  return inodes;
}

}  // namespace

std::vector<unsigned long> portHolderInodes(const std::string& procNetTcp, uint16_t port) {
  // Addresses are printed as the raw 32-bit value in host byte order.
  const uint32_t loopback = htonl(0x7F000001);
  std::vector<unsigned long> inodes;
  std::istringstream lines(procNetTcp);
  std::string line;
  std::getline(lines, line);  // column titles
  while (std::getline(lines, line)) {
    unsigned localAddress = 0, localPort = 0, remoteAddress = 0, remotePort = 0, state = 0;
    unsigned long inode = 0;
    // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
    if (sscanf(line.c_str(), " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %*u %*u %lu", &localAddress,
               &localPort, &remoteAddress, &remotePort, &state, &inode) != 6)
      continue;
    if (localAddress != loopback || localPort != port || remoteAddress != 0 || remotePort != 0) continue;
    if ((state != TCP_STATE_LISTEN && state != TCP_STATE_CLOSE) || inode == 0) continue;
    inodes.push_back(inode);
  }
  return inodes;
}

pid_t findPortOwner(uint16_t port) {
  std::vector<unsigned long> inodes = portHolderInodes(readWhole("/proc/net/tcp"), port);
  for (unsigned long inode : boundOnlyInodes(port)) inodes.push_back(inode);
  if (inodes.empty()) return 0;
  std::vector<std::string> targets;
  for (unsigned long inode : inodes) targets.push_back("socket:[" + std::to_string(inode) + "]");
  for (pid_t pid : processIds())
    if (holdsSocket(pid, targets)) return pid;
  return 0;
}

std::string programName(pid_t pid) {
  std::string path = executablePath(pid);
  return path.substr(path.rfind('/') + 1);
}

bool repairServer(const AdbHelper& adb, uint16_t port, std::string* holder) {
  pid_t owner = findPortOwner(port);
  if (owner <= 0 || owner == getpid()) return false;

  // Another server of the user's (a web server, a proxy) may hold the port:
  // only an adb is ours to end.
  std::string name = programName(owner);
  if (name != "adb") {
    if (holder) *holder = name.empty() ? "process " + std::to_string(owner) : name;
    return false;
  }

  // The owner is spared when its parent looks like this very program. A base
  // name never holds a '/' and a full path always does, so on Linux, as on
  // the platform this check comes from, the owner is in practice always ended.
  if (pid_t parent = parentOf(owner); parent > 0) {
    std::string parentPath = executablePath(parent);
    std::string parentName = parentPath.substr(parentPath.rfind('/') + 1);
    std::string ownPath = executablePath(getpid());
    if (!parentName.empty() && parentName == ownPath) return false;
  }

  if (kill(owner, SIGKILL) != 0) return false;
  // The port is free once the kernel has closed the owner's files, a moment
  // after the signal; starting the server before that would fail again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (findPortOwner(port) == owner && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return adb.startServer();
}

}  // namespace tavrin
