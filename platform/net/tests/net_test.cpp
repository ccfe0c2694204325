/*
 * Checks the networking helpers against the real kernel. It covers UniqueFd ownership,
 * connectWithTimeout's success and per-call errors, and listenTcp's options along with their
 * inheritance by accepted sockets. It also covers the listen-address rule and finding the process
 * holding a loopback port, both from a crafted /proc/net/tcp table and from a live listener.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/net/ListenAddress.h"
#include "platform/net/PortOwner.h"
#include "platform/net/Socket.h"
#include "tests/support/TestNet.h"

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// F_GETFD fails on a closed descriptor, so this tells whether fd is still open.
bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Reads back the port the kernel chose when asked for port 0.
uint16_t portOf(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

}  // namespace

// The descriptor moves from a to b to c, and only c's end of scope closes it. release then hands a
// descriptor out, so the following reset leaves it open.
TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  int raw = dup(0);
  ASSERT_GE(raw, 0);
  {
    UniqueFd a(raw);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw);
    UniqueFd c;
    c = std::move(b);
    EXPECT_TRUE(isOpen(raw));
  }
  EXPECT_FALSE(isOpen(raw));
  UniqueFd d(dup(0));
  int kept = d.release();
  d.reset();
  EXPECT_TRUE(isOpen(kept));
  close(kept);
}

// Each failure names the call and keeps its own errno.
TEST(ConnectWithTimeout, ReachesAListenerAndReportsEachFailure) {
  test::Listener listener;
  ASSERT_TRUE(listener.ok());
  Connection ok = connectWithTimeout(nullptr, uint16_t(listener.port()), 2s);
  ASSERT_TRUE(ok.fd) << ok.error.text();
  EXPECT_FALSE(ok.error);
  // Only O_NONBLOCK is tested; it must be cleared again after the non-blocking connect.
  EXPECT_EQ(fcntl(ok.fd.get(), F_GETFL) & O_NONBLOCK, 0);  // blocking again once connected
  int peer = listener.accept(2s);
  EXPECT_GE(peer, 0);
  if (peer >= 0) close(peer);

  struct Case {
    const char* host;
    int port;
    int code;
    const char* call;
  } cases[] = {
      {"127.0.0.1", test::freePort(), ECONNREFUSED, "connect"},
      {"not-an-address", 80, EINVAL, "inet_pton"},
  };
  for (const auto& c : cases) {
    Connection r = connectWithTimeout(c.host, uint16_t(c.port), 2s);
    EXPECT_FALSE(r.fd) << c.host;
    EXPECT_EQ(r.error.code, c.code) << c.host << ": " << r.error.text();
    EXPECT_STREQ(r.error.call, c.call);
  }
  NetError refused{ECONNREFUSED, "connect"};
  EXPECT_EQ(refused.text(), std::string("connect: ") + std::strerror(ECONNREFUSED));
}

TEST(ListenTcp, AppliesItsOptionsAndReportsABusyPort) {
  ListenOptions options;
  options.loopbackOnly = true;
  options.sendTimeout = 1500ms;
  options.noDelay = true;
  options.noLinger = true;
  Connection server = listenTcp(0, options);
  ASSERT_TRUE(server.fd) << server.error.text();
  uint16_t port = portOf(server.fd.get());
  ASSERT_NE(port, 0);
  EXPECT_TRUE(test::isListening(port));

  timeval t{};
  socklen_t len = sizeof t;
  getsockopt(server.fd.get(), SOL_SOCKET, SO_SNDTIMEO, &t, &len);
  // Read back, 1500 ms is 1 s plus 500000 µs; the sum rebuilds 1500.
  EXPECT_EQ(t.tv_sec * 1000 + t.tv_usec / 1000, 1500);
  int value = 0;
  len = sizeof value;
  getsockopt(server.fd.get(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
  EXPECT_NE(value, 0);

  // A client gets through, and the accepted socket has the listener's options.
  Connection client = connectWithTimeout("127.0.0.1", port, 2s);
  EXPECT_TRUE(client.fd) << client.error.text();
  // The accepted socket sets no options of its own, so matching values show they came from the
  // listener.
  UniqueFd accepted(accept4(server.fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted);
  len = sizeof t;
  getsockopt(accepted.get(), SOL_SOCKET, SO_SNDTIMEO, &t, &len);
  EXPECT_EQ(t.tv_sec * 1000 + t.tv_usec / 1000, 1500);
  len = sizeof value;
  value = 0;
  getsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &value, &len);
  EXPECT_NE(value, 0);
  // A second listener on the same port is refused.
  Connection second = listenTcp(port, options);
  EXPECT_FALSE(second.fd);
  EXPECT_EQ(second.error.code, EADDRINUSE);
  EXPECT_STREQ(second.error.call, "bind");
}

TEST(ListenAddress, LoopbackUnlessAskedOtherwise) {
  struct Case {
    const char* text;
    const char* address;
    bool valid;
  };
  // " any" is not "any" because of its leading blank, and inet_pton rejects it. inet_pton also
  // rejects the three-part "10.23.0", since it takes only the four-part dotted form. Both fall
  // back to loopback with valid false.
  const Case cases[] = {
      {nullptr, "127.0.0.1", true},   {"", "127.0.0.1", true},     {"any", "0.0.0.0", true},
      {"10.23.0.2", "10.23.0.2", true}, {"0.0.0.0", "0.0.0.0", true},
      // Anything else is no address: the safe default, and said so.
      {"all", "127.0.0.1", false},    {"10.23.0", "127.0.0.1", false}, {" any", "127.0.0.1", false},
  };
  for (const Case& c : cases) {
    ListenAddress a = parseListenAddress(c.text);
    EXPECT_EQ(listenAddressText(a.address), c.address) << (c.text ? c.text : "(unset)");
    EXPECT_EQ(a.valid, c.valid) << (c.text ? c.text : "(unset)");
  }
}

TEST(ListenTcp, BindsTheAddressAsked) {
  ListenOptions options;
  options.address = 0x7f000002;  // 127.0.0.2: on loopback, yet not 127.0.0.1
  Connection server = listenTcp(0, options);
  ASSERT_TRUE(server.fd) << server.error.text();
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  getsockname(server.fd.get(), reinterpret_cast<sockaddr*>(&bound), &len);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), 0x7f000002u);
  EXPECT_FALSE(connectWithTimeout("127.0.0.1", ntohs(bound.sin_port), 2s).fd);
  EXPECT_TRUE(connectWithTimeout("127.0.0.2", ntohs(bound.sin_port), 2s).fd);
}

TEST(PortOwner, PortHolderEntries) {
  // Port 5037 is 13AD; 127.0.0.1 as the kernel prints it on this byte order.
  char loopback[9], otherLoopback[9];
  // The kernel prints the raw s_addr value with %08X, so computing it through htonl keeps the
  // table right on either byte order.
  snprintf(loopback, sizeof loopback, "%08X", htonl(0x7F000001));
  snprintf(otherLoopback, sizeof otherLoopback, "%08X", htonl(0x7F000002));
  auto row = [](int sl, const std::string& local, const std::string& remote, const char* state, int inode) {
    char line[256];
    snprintf(line, sizeof line,
             "%4d: %s %s %s 00000000:00000000 00:00000000 00000000     0        0 %d 1 0000000000000000 100 0 0 10 0\n",
             sl, local.c_str(), remote.c_str(), state, inode);
    return std::string(line);
  };
  std::string lo(loopback), lo2(otherLoopback);
  std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n" +
      row(0, lo + ":13AD", "00000000:0000", "0A", 111) +           // listening: the owner
      row(1, lo + ":13AD", "00000000:0000", "07", 222) +           // bound only: holds it too
      row(2, "00000000:13AD", "00000000:0000", "0A", 333) +        // any address
      row(3, lo2 + ":13AD", "00000000:0000", "0A", 444) +          // another loopback address
      row(4, lo + ":13AE", "00000000:0000", "0A", 555) +           // another port
      row(5, lo + ":13AD", lo + ":9A68", "01", 666) +              // an accepted connection
      row(6, lo + ":13AD", "00000000:0000", "0A", 0) +             // no inode
      "garbage line\n";
  // For 5037, only rows 0 and 1 qualify. Row 2 has another address, row 3 another loopback
  // address, row 5 a peer and row 6 no inode. The garbage line fails the six-field scan. Row 4's
  // 13AE is port 5038, the only match for that port.
  EXPECT_EQ(portHolderInodes(table, 5037), (std::vector<unsigned long>{111, 222}));
  EXPECT_EQ(portHolderInodes(table, 5038), (std::vector<unsigned long>{555}));
  EXPECT_TRUE(portHolderInodes("", 5037).empty());
}

TEST(PortOwner, FindsTheProcessListeningOnLoopback) {
  Connection listener = listenTcp(0, ListenOptions{.loopbackOnly = true});
  ASSERT_TRUE(listener.fd) << listener.error.text();
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener.fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  uint16_t port = ntohs(address.sin_port);
  // This process owns the listener, so it is the owner. After reset no socket holds the port and
  // the answer is 0.
  EXPECT_EQ(findPortOwner(port), getpid());
  listener.fd.reset();
  EXPECT_EQ(findPortOwner(port), 0);
}
