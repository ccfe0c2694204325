// input_rtt_bench [seconds] [--node-writes]
// Lock-step exchanges over loopback: CMD_MULTI_TOUCH frames with two moving
// contacts to the input daemon (its real server, handlers and touch device
// over a stand-in panel node), and as many 24-byte request / 16-byte reply
// exchanges with a bare echo server, the limit of the transport. The two are
// interleaved in blocks so that both see the same machine load.
// --node-writes: the stand-in node also costs one write() to /dev/null per
// record, as a kernel node would; by default it only keeps the record.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "phone/input/CommandServer.h"
#include "phone/input/EventNodeBackend.h"

using namespace tavrin;
using Clock = std::chrono::steady_clock;

namespace {

// One touch panel with slots at event0.
class StandInPanel : public EventNodes {
 public:
  explicit StandInPanel(bool nodeWrites)
      : sink_(nodeWrites ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1) {}
  ~StandInPanel() override {
    if (sink_ >= 0) ::close(sink_);
  }
  int open(const std::string& path) override { return path == eventNodePath(0) ? 1 : -1; }
  void close(int) override {}
  bool queryBits(int, int type, uint8_t* bits, size_t size) override {
    std::fill(bits, bits + size, 0);
    auto set = [&](int bit) { bits[bit / 8] |= uint8_t(1 << bit % 8); };
    if (type == 0) {
      set(EV_ABS);
    } else if (type == EV_ABS) {
      for (int axis : {ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_POSITION_X, ABS_MT_POSITION_Y}) set(axis);
    }
    return true;
  }
  bool queryAbs(int, int, input_absinfo& info) override {
    info = input_absinfo{};
    info.maximum = 1079;
    return true;
  }
  void write(int, const input_event& event) override {
    last_ = event;
    ++records_;
    if (sink_ >= 0) {
      ssize_t ignored = ::write(sink_, &event, sizeof event);
      (void)ignored;
    }
  }
  size_t records() const { return records_; }

 private:
  int sink_;
  input_event last_{};
  size_t records_ = 0;
};

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  return a;
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

int connectTo(int port) {
  sockaddr_in a = loopback(port);
  for (int attempt = 0; attempt < 200; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return fd;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

bool recvAll(int fd, uint8_t* data, size_t size) {
  while (size) {
    ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "input_rtt_bench: %s\n", what);
  std::exit(1);
}

struct Series {
  std::vector<double> rtts;  // microseconds
  double seconds = 0;        // time spent in these exchanges

  double rate() const { return rtts.size() / seconds; }
  double percentile(double p) {
    std::sort(rtts.begin(), rtts.end());
    return rtts.empty() ? 0 : rtts[std::min(rtts.size() - 1, size_t(rtts.size() * p))];
  }
  void print(const char* name) {
    std::printf("%-6s %8zu exchanges: %8.0f /s, median %6.1f us, p99 %7.1f us\n", name, rtts.size(),
                rate(), percentile(0.5), percentile(0.99));
  }
};

// A bare echo: 24 bytes in, 16 bytes out.
void echoServer(int listener) {
  int fd = accept(listener, nullptr, nullptr);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  uint8_t request[24], reply[16] = {16};
  while (recvAll(fd, request, sizeof request))
    if (send(fd, reply, sizeof reply, MSG_NOSIGNAL) != ssize_t(sizeof reply)) break;
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  double duration = 5.0;
  bool nodeWrites = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--node-writes") == 0)
      nodeWrites = true;
    else
      duration = std::atof(argv[i]);
  }

  // The daemon's server in a thread of its own, on a free port.
  const int daemonPort = freePort();
  StandInPanel panel(nodeWrites);
  EventNodeBackend backend(panel);
  CommandServer server;
  if (!server.OpenSocket(uint16_t(daemonPort)) || !server.InitCmd(backend)) fail("daemon did not start");
  std::thread daemonThread([&] { server.Loop(); });

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in echoAddress = loopback(0);
  socklen_t len = sizeof echoAddress;
  bind(listener, reinterpret_cast<sockaddr*>(&echoAddress), sizeof echoAddress);
  getsockname(listener, reinterpret_cast<sockaddr*>(&echoAddress), &len);
  listen(listener, 1);
  std::thread echoThread(echoServer, listener);

  int daemonFd = connectTo(daemonPort);
  int echoFd = connectTo(ntohs(echoAddress.sin_port));
  uint8_t greeting[INPUT_GREETING_SIZE];
  if (daemonFd < 0 || echoFd < 0 || !recvAll(daemonFd, greeting, sizeof greeting)) fail("no connection");

  Series daemon, echo;
  daemon.rtts.reserve(1 << 20);
  echo.rtts.reserve(1 << 20);
  uint8_t payload[4 + 2 * CONTACT_RECORD_SIZE], frame[MAX_REQUEST_FRAME], reply[16];
  uint8_t request[24] = {24};
  constexpr int BLOCK = 500;
  uint32_t step = 0;
  while (daemon.seconds < duration) {
    auto blockStart = Clock::now();
    for (int i = 0; i < BLOCK; ++i, ++step) {
      // Both contacts move every time: each frame costs the full 20 records.
      Contact contacts[2] = {{1, int32_t(100 + step % 500), 900}, {2, int32_t(600 - step % 500), 1200}};
      buildContactsPayload(contacts, 2, payload, sizeof payload);
      size_t size = buildFrame(CMD_MULTI_TOUCH, payload, sizeof payload, frame, sizeof frame);
      auto t0 = Clock::now();
      if (send(daemonFd, frame, size, MSG_NOSIGNAL) != ssize_t(size) ||
          !recvAll(daemonFd, reply, sizeof reply) || readLe32(reply + 8) != STATUS_OK)
        fail("daemon exchange failed");
      daemon.rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    daemon.seconds += std::chrono::duration<double>(Clock::now() - blockStart).count();

    blockStart = Clock::now();
    for (int i = 0; i < BLOCK; ++i) {
      auto t0 = Clock::now();
      if (send(echoFd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request) ||
          !recvAll(echoFd, reply, sizeof reply))
        fail("echo exchange failed");
      echo.rtts.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    echo.seconds += std::chrono::duration<double>(Clock::now() - blockStart).count();
  }
  ::close(daemonFd);  // the daemon's loop ends when its peer leaves
  ::close(echoFd);
  daemonThread.join();
  echoThread.join();
  ::close(listener);

  std::printf("stand-in panel: %s, %zu records written\n",
              nodeWrites ? "one write() to /dev/null per record" : "records kept in memory",
              panel.records());
  daemon.print("daemon");
  echo.print("echo");
  const double ratio = daemon.rate() / echo.rate();
  std::printf("daemon/echo rate: %.1f %% (target >= 80 %%): %s\n", ratio * 100,
              ratio >= 0.8 ? "met" : "NOT met");
  // Rates on a busy machine are ruled by a few long stalls; the medians show
  // the steady cost of one exchange.
  std::printf("echo median / daemon median: %.1f %%\n",
              100 * echo.percentile(0.5) / daemon.percentile(0.5));
  return 0;
}
