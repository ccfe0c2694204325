#include "platform/net/PortOwner.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "platform/ProcessList.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

namespace tavrin {

namespace {

constexpr unsigned TCP_STATE_CLOSE = 0x07;   // bound, not listening
constexpr unsigned TCP_STATE_LISTEN = 0x0A;
// The socket-diagnostics pseudo-state that asks for sockets that are bound
// and neither listening nor connected (Linux 6.8 and later).
constexpr unsigned TCP_BOUND_INACTIVE = 13;

bool holdsSocket(pid_t pid, const std::vector<std::string>& targets) {
  std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(fdDir.c_str()), closedir);
  if (!dir) return false;
  bool found = false;
  char link[128];
  while (!found) {
    dirent* entry = readdir(dir.get());
    if (!entry) break;
    if (entry->d_name[0] == '.') continue;
    ssize_t n = readlink((fdDir + "/" + entry->d_name).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    std::string target(link, size_t(n));
    for (const auto& t : targets) found |= target == t;
  }
  return found;
}

// Sockets bound to 127.0.0.1:port that neither listen nor connect. Such a
// socket keeps the adb server from binding, yet /proc/net/tcp never shows it;
// the kernel's socket diagnostics list it on request. Older kernels answer
// with nothing.
std::vector<unsigned long> boundOnlyInodes(uint16_t port) {
  std::vector<unsigned long> inodes;
  UniqueFd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return inodes;
  timeval timeout{1, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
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
  if (send(fd.get(), &message, sizeof message, 0) != ssize_t(sizeof message)) return inodes;
  alignas(nlmsghdr) char buffer[16384];
  for (bool done = false; !done;) {
    ssize_t n = recv(fd.get(), buffer, sizeof buffer, 0);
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
  std::vector<unsigned long> inodes = portHolderInodes(readWholeFile("/proc/net/tcp").value_or(""), port);
  for (unsigned long inode : boundOnlyInodes(port)) inodes.push_back(inode);
  if (inodes.empty()) return 0;
  std::vector<std::string> targets;
  for (unsigned long inode : inodes) targets.push_back("socket:[" + std::to_string(inode) + "]");
  for (pid_t pid : processIds())
    if (holdsSocket(pid, targets)) return pid;
  return 0;
}

}  // namespace tavrin
