// Runs one side of Wi-Fi discovery inside a network namespace a test made
// (joining a namespace moves only the calling thread, so each side is a
// process of its own, started through "ip netns exec").
//
//   respond SCRIPT [FOREIGN]
//                    answers probes on UDP 9092 as SCRIPT says, one word per
//                    probe, comma-separated: none, other (some other
//                    program's text), answer, late (answer after 500 ms),
//                    junk (ten datagrams of other text, then the answer),
//                    foreign (the answer sent from the address FOREIGN);
//                    probes past the script go unanswered. Prints READY, then
//                    "PROBE <destination> <bytes> <exact>" per probe.
//   app W H O        the companion app's service on 0.0.0.0:9091; prints READY.
//   find MS          findPhone with an MS receive time-out (0: the shipped
//                    one); prints local= (the networks' addresses), phone=, ms=.
//   check MS         the Wi-Fi check; prints its result code.
//   wifi MS CONFIG   fills Wi-Fi launch parameters; prints the result and fields.
//   prepare          the whole Wi-Fi preparation with the shipped settings
//                    (Config.ini of $TAVRIN_HOME); prints as wifi does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "AppServer.h"
#include "launcher/setup/AppService.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/LaunchParams.h"
#include "launcher/setup/WifiDiscovery.h"

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
    out.push_back(text.substr(start, comma - start));
  out.push_back(text.substr(start));
  return out;
}

int respond(const std::string& script, const std::string& foreign) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(9092);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    printf("cannot bind UDP 9092\n");
    return 1;
  }
  printf("READY\n");
  fflush(stdout);
  const std::vector<std::string> plan = words(script);
  for (size_t probe = 0;; ++probe) {
    char data[2048];
    char control[256];
    sockaddr_in from{};
    iovec iov{data, sizeof data};
    msghdr m{};
    m.msg_name = &from;
    m.msg_namelen = sizeof from;
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    m.msg_control = control;
    m.msg_controllen = sizeof control;
    ssize_t n = recvmsg(fd, &m, 0);
    if (n < 0) return 1;
    char destination[INET_ADDRSTRLEN] = "?";
    for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
        inet_ntop(AF_INET, &reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_addr, destination, sizeof destination);
    const bool exact = size_t(n) == strlen(DISCOVERY_PROBE) && memcmp(data, DISCOVERY_PROBE, size_t(n)) == 0;
    printf("PROBE %s %zd %d\n", destination, n, exact ? 1 : 0);
    fflush(stdout);
    const std::string what = probe < plan.size() ? plan[probe] : "none";
    std::string reply;
    if (what == "other") reply = "Tavrin:Who are you?";
    if (what == "answer" || what == "late" || what == "junk") reply = std::string(DISCOVERY_ANSWER) + " (phone)";
    if (what == "late") std::this_thread::sleep_for(500ms);
    if (what == "junk")
      for (int i = 0; i < 10; ++i) sendto(fd, "Tavrin:junk", 11, 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
    if (what == "foreign") {
      int other = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in source{};
      source.sin_family = AF_INET;
      inet_pton(AF_INET, foreign.c_str(), &source.sin_addr);
      bind(other, reinterpret_cast<sockaddr*>(&source), sizeof source);
      std::string answer = std::string(DISCOVERY_ANSWER) + " (stranger)";
      sendto(other, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
      close(other);
    }
    if (!reply.empty())
      sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
  }
}

DiscoveryOptions optionsFrom(const char* ms) {
  DiscoveryOptions options;
  if (int value = atoi(ms); value > 0) options.receiveTimeout = std::chrono::milliseconds(value);
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "respond" && (argc == 3 || argc == 4)) return respond(argv[2], argc == 4 ? argv[3] : "");
  if (mode == "app" && argc == 5) {
    test::AppServer app({atoi(argv[2]), atoi(argv[3]), atoi(argv[4])}, test::AppServer::Fault::None, "0.0.0.0", 9091);
    if (!app.ok()) return 1;
    printf("READY\n");
    fflush(stdout);
    pause();
    return 0;
  }
  if (mode == "find" && argc == 3) {
    auto began = std::chrono::steady_clock::now();
    std::string phone = findPhone(optionsFrom(argv[2]));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
    std::string local;
    for (const LocalNetwork& n : localNetworks()) local += (local.empty() ? "" : ",") + addressText(n.address);
    printf("local=%s\nphone=%s\nms=%lld\n", local.c_str(), phone.c_str(), (long long)ms.count());
    return 0;
  }
  if (mode == "check" && argc == 3) {
    printf("%d\n", checkWifi(optionsFrom(argv[2])));
    return 0;
  }
  if (mode == "wifi" && argc == 4) {
    const DiscoveryOptions options = optionsFrom(argv[2]);
    WifiSources sources = defaultWifiSources();
    sources.findPhone = [options] { return findPhone(options); };
    StartParams p{};
    int result = fillWifiLaunchParams(p, ConfigManager(argv[3]), sources);
    printf("%d %s %d %d %d %d %d %d %d %d\n", result, p.host, p.videoPort, p.daemonPort, p.reserved, p.displayWidth,
           p.displayHeight, p.displayRotation, p.videoWidth, p.videoHeight);
    return 0;
  }
  if (mode == "prepare" && argc == 2) {
    int result = prepareWifiPhone();
    const StartParams& p = launchParams();
    printf("%d %s %d %d %d %d %d %d %d %d\n", result, p.host, p.videoPort, p.daemonPort, p.reserved, p.displayWidth,
           p.displayHeight, p.displayRotation, p.videoWidth, p.videoHeight);
    return 0;
  }
  fprintf(stderr, "usage: discovery_helper respond SCRIPT [FOREIGN] | app W H O | find MS | check MS | wifi MS CONFIG | prepare\n");
  return 2;
}
