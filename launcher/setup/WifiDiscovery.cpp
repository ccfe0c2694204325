#include "launcher/setup/WifiDiscovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "adb/AdbConnection.h"
#include "common/protocol/DaemonProtocol.h"
#include "common/Ports.h"
#include "launcher/setup/DaemonClient.h"
#include "launcher/setup/DeploySession.h"
#include "launcher/setup/LaunchParams.h"
#include "launcher/setup/ResultCodes.h"

namespace tavrin {
namespace {

constexpr size_t PROBE_SIZE = sizeof DISCOVERY_PROBE - 1;
constexpr size_t ANSWER_SIZE = sizeof DISCOVERY_ANSWER - 1;
constexpr size_t RECEIVE_SIZE = 1024;

class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) {
      shutdown(fd_, SHUT_RDWR);
      close(fd_);
    }
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Broadcast allowed, address reuse, the receive time-out: all or nothing.
bool prepareProbeSocket(int fd, std::chrono::milliseconds timeout) {
  if (fd < 0) return false;
  int one = 1;
  timeval tv{};
  tv.tv_sec = timeout.count() / 1000;
  tv.tv_usec = (timeout.count() % 1000) * 1000;
  return setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
         setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

std::string pickLocalAddress(const std::vector<std::string>& addresses) {
  for (const std::string& a : addresses)
    if (a.find("192.168.") != std::string::npos) return a;
  return {};
}

std::vector<std::string> localAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text))
      out.emplace_back(text);
  }
  freeifaddrs(list);
  return out;
}

std::string findLocalAddress() { return pickLocalAddress(localAddresses()); }

std::string broadcastAddressFor(const std::string& localAddress) {
  size_t dot = localAddress.rfind('.');
  if (dot == std::string::npos) return {};
  return localAddress.substr(0, dot + 1) + "255";
}

bool isDiscoveryAnswer(const char* data, size_t size) {
  return size >= ANSWER_SIZE && memcmp(data, DISCOVERY_ANSWER, ANSWER_SIZE) == 0;
}

std::string findPhoneFrom(const std::string& localAddress, const DiscoveryOptions& options) {
  if (localAddress.empty()) return {};
  UdpSocket probe;
  const bool usable = prepareProbeSocket(probe.fd(), options.receiveTimeout);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(options.port));
  const bool haveTarget = inet_pton(AF_INET, broadcastAddressFor(localAddress).c_str(), &to.sin_addr) == 1;

  for (int attempt = 0; attempt < DISCOVERY_TRIES; ++attempt) {
    if (usable && haveTarget &&
        sendto(probe.fd(), DISCOVERY_PROBE, PROBE_SIZE, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
            ssize_t(PROBE_SIZE)) {
      char buffer[RECEIVE_SIZE];
      sockaddr_in from{};
      socklen_t fromSize = sizeof from;
      ssize_t n = recvfrom(probe.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
      if (n > 0 && isDiscoveryAnswer(buffer, size_t(n))) {
        char text[INET_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET, &from.sin_addr, text, sizeof text)) return text;
      }
    }
    if (attempt + 1 < DISCOVERY_TRIES) std::this_thread::sleep_for(DISCOVERY_PAUSE);
  }
  return {};
}

std::string findPhone(const DiscoveryOptions& options) { return findPhoneFrom(findLocalAddress(), options); }

int checkWifi(const DiscoveryOptions& options) {
  const std::string phone = findPhone(options);
  if (phone.empty()) return RESULT_NO_WIFI_PHONE;
  if (!startNetworking()) return RESULT_DAEMON_SETUP_FAILED;
  return sendDaemonCommand(phone.c_str(), PHONE_DAEMON_PORT, DAEMON_CMD_PING) ? RESULT_OK : RESULT_DAEMON_NO_ANSWER;
}

int prepareWifiPhone() {
  if (int result = fillWifiLaunchParams(); result != RESULT_OK) return result;
  return configurePhoneDaemon(launchParams().host);
}

}  // namespace tavrin
