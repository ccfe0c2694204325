/*
 * Finds a phone on the local Wi-Fi by UDP broadcast and checks it through its daemon.
 * localNetworks lists IPv4 interfaces that are up, broadcast-capable, non-loopback and private.
 * findPhoneOn opens one bound socket per network and sends DISCOVERY_PROBE to each broadcast
 * address, up to DISCOVERY_TRIES times. It returns the first sender of a DISCOVERY_ANSWER inside
 * the probed network. checkWifi adds a daemon ping. prepareWifiPhone runs discovery again through
 * fillWifiLaunchParams and configures the daemon at the host found.
 */
#include "launcher/setup/WifiDiscovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "adb/AdbConnection.h"
#include "common/protocol/DaemonProtocol.h"
#include "common/Ports.h"
#include "launcher/setup/DaemonClient.h"
#include "launcher/setup/DeploySession.h"
#include "launcher/setup/LaunchParams.h"
#include "launcher/setup/ResultCodes.h"
#include "platform/net/Socket.h"

namespace tavrin {
namespace {

// The -1 drops the terminating NUL that sizeof counts for a character array; that NUL is neither
// sent nor compared.
constexpr size_t PROBE_SIZE = sizeof DISCOVERY_PROBE - 1;
constexpr size_t ANSWER_SIZE = sizeof DISCOVERY_ANSWER - 1;
constexpr size_t RECEIVE_SIZE = 1024;

using Clock = std::chrono::steady_clock;

// One probe socket per network, bound to this computer's address on it, so
// the probe leaves through that network and the answers come back to it.
struct ProbeSocket {
  UniqueFd fd;
  LocalNetwork network;
};

bool openProbeSocket(ProbeSocket& probe) {
  // SOCK_CLOEXEC keeps the descriptor out of programs this process later executes.
  probe.fd = UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe.fd) return false;
  int one = 1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(probe.network.address);
  // SO_BROADCAST lets sendto reach a broadcast address. Binding with port 0 fixes the source
  // address and lets the kernel pick the port. Any failing step makes the caller skip this
  // network.
  return setsockopt(probe.fd.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 &&
         setsockopt(probe.fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
         bind(probe.fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
}

}  // namespace

bool isPrivateAddress(uint32_t a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168);
}

std::vector<LocalNetwork> localNetworks() {
  std::vector<LocalNetwork> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask) continue;
    if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    LocalNetwork n;
    n.address = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    n.netmask = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    // A /32 mask leaves no other host on the network to find.
    if (!isPrivateAddress(n.address) || n.netmask == 0xffffffffu) continue;
    // The interface's own broadcast address when it has one, else the
    // network's highest address.
    n.broadcast = n.address | ~n.netmask;
    if (i->ifa_broadaddr && i->ifa_broadaddr->sa_family == AF_INET) {
      uint32_t b = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
      if (b != 0) n.broadcast = b;
    }
    out.push_back(n);
  }
  // Freed only after every value has been copied out, since the ifa_* pointers belong to the list.
  freeifaddrs(list);
  return out;
}

std::string addressText(uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  // The stored address is in host order, so it is converted back before formatting as dotted text.
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

bool isDiscoveryAnswer(const char* data, size_t size) {
  return size >= ANSWER_SIZE && memcmp(data, DISCOVERY_ANSWER, ANSWER_SIZE) == 0;
}

std::string findPhoneOn(const std::vector<LocalNetwork>& networks, const DiscoveryOptions& options) {
  // No networks means an empty answer at once, without tries or pauses.
  if (networks.empty()) return {};
  std::vector<ProbeSocket> probes;
  for (const LocalNetwork& n : networks) {
    ProbeSocket p;
    p.network = n;
    // A network whose socket fails is dropped. With no sockets at all, the tries and pauses still
    // run and the result is empty.
    if (openProbeSocket(p)) probes.push_back(std::move(p));
  }
  for (int attempt = 0; attempt < DISCOVERY_TRIES; ++attempt) {
    std::vector<pollfd> waiting;
    std::vector<const ProbeSocket*> sent;
    for (const ProbeSocket& p : probes) {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(uint16_t(options.port));
      to.sin_addr.s_addr = htonl(p.network.broadcast);
      if (sendto(p.fd.get(), DISCOVERY_PROBE, PROBE_SIZE, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
                 sizeof to) == ssize_t(PROBE_SIZE)) {
        waiting.push_back({p.fd.get(), POLLIN, 0});
        // sent stays parallel to waiting, so index i maps a ready descriptor back to its network.
        // probes is not resized here, so the pointers hold.
        sent.push_back(&p);
      }
    }
    // Every datagram until the try's deadline: junk, however much, cannot
    // use up the tries, and only a phone on the probed network is believed.
    const auto deadline = Clock::now() + options.receiveTimeout;
    while (!waiting.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      // One poll covers every socket, bounded by the time left in this try.
      int ready = poll(waiting.data(), waiting.size(), int(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      for (size_t i = 0; i < waiting.size(); ++i) {
        if (!(waiting[i].revents & POLLIN)) continue;
        char buffer[RECEIVE_SIZE];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        // MSG_DONTWAIT keeps a socket that reported readiness without data from blocking the loop.
        ssize_t n = recvfrom(waiting[i].fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                             &fromSize);
        // Only the prefix is compared, so an answer may carry more bytes; a datagram longer than
        // the buffer arrives truncated.
        if (n <= 0 || !isDiscoveryAnswer(buffer, size_t(n))) continue;
        const uint32_t sender = ntohl(from.sin_addr.s_addr);
        // The computer's own address is refused, and the sender must lie within the network this
        // probe went out on.
        if (sender != sent[i]->network.address && sent[i]->network.contains(sender)) return addressText(sender);
      }
    }
    // No pause after the last try.
    if (attempt + 1 < DISCOVERY_TRIES) std::this_thread::sleep_for(DISCOVERY_PAUSE);
  }
  return {};
}

std::string findPhone(const DiscoveryOptions& options) { return findPhoneOn(localNetworks(), options); }

int checkWifi(const DiscoveryOptions& options) {
  const std::string phone = findPhone(options);
  if (phone.empty()) return RESULT_NO_WIFI_PHONE;
  // A failed startNetworking is reported as a setup failure before any ping is sent.
  if (!startNetworking()) return RESULT_DAEMON_SETUP_FAILED;
  return sendDaemonCommand(phone.c_str(), PHONE_DAEMON_PORT, DAEMON_CMD_PING) ? RESULT_OK : RESULT_DAEMON_NO_ANSWER;
}

int prepareWifiPhone() {
  // Discovery runs again here, and its address becomes launchParams().host, which the daemon setup
  // then uses.
  if (int result = fillWifiLaunchParams(); result != RESULT_OK) return result;
  return configurePhoneDaemon(launchParams().host);
}

}  // namespace tavrin
