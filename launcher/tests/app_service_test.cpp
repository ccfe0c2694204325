// The companion app's display query against the generated Thrift server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "AppServer.h"
#include "launcher/setup/AppService.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Display {
  int32_t width = -2, height = -2, orientation = -2;
  bool operator==(const Display&) const = default;
};

bool query(int port, Display& d, std::string* failure = nullptr) {
  return readDisplayFromApp("127.0.0.1", &d.width, &d.height, &d.orientation, {.port = port, .failure = failure});
}

// What this process writes to stderr while `body` runs.
template <typename Body>
std::string stderrDuring(Body body) {
  test::TempDir dir;
  fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int file = open(dir.file("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  body();
  fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  return test::readFile(dir.file("stderr"));
}

TEST(AppService, ReadsSizeAndOrientationOnOneConnectionEach) {
  test::AppServer app({.width = 1080, .height = 1920, .orientation = 1});
  ASSERT_TRUE(app.ok());
  Display d;
  ASSERT_TRUE(query(app.port(), d));
  EXPECT_EQ(d, (Display{1080, 1920, 1}));
  EXPECT_EQ(app.connections(), 2);
}

TEST(AppService, OrientationCallClosedGivesMinusOneAndSuccess) {
  test::AppServer app({.width = 720, .height = 1280, .orientation = 3}, test::AppServer::Fault::CloseOnOrientation);
  ASSERT_TRUE(app.ok());
  Display d;
  std::string failure;
  ASSERT_TRUE(query(app.port(), d, &failure));
  EXPECT_EQ(d, (Display{720, 1280, -1}));
  EXPECT_FALSE(failure.empty());
}

TEST(AppService, ReplyWithoutResultFails) {
  test::AppServer app({}, test::AppServer::Fault::DeviceInfoWithoutResult);
  ASSERT_TRUE(app.ok());
  Display d;
  std::string failure;
  EXPECT_FALSE(query(app.port(), d, &failure));
  EXPECT_EQ(failure, "getDeviceInfo failed: unknown result");
  EXPECT_EQ(d, Display{});
  // Only the first call was made.
  EXPECT_EQ(app.connections(), 1);
}

TEST(AppService, NoAddressOrRefusedConnectionFailsQuietly) {
  Display d;
  EXPECT_FALSE(readDisplayFromApp(nullptr, &d.width, &d.height, &d.orientation));
  EXPECT_FALSE(readDisplayFromApp("", &d.width, &d.height, &d.orientation));
  const int closed = test::freePort();
  bool result = true;
  auto began = Clock::now();
  // Thrift would print "TSocket::open() connect() ..." here.
  EXPECT_EQ(stderrDuring([&] { result = query(closed, d); }), "");
  EXPECT_FALSE(result);
  EXPECT_LT(Clock::now() - began, 1s);
  EXPECT_EQ(d, Display{});
}

// A listener that never accepts, with its one-entry queue already taken: the
// kernel drops further connection requests, so a connect waits.
TEST(AppService, ConnectGivesUpAfterTwoSeconds) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);
  const int port = ntohs(a.sin_port);
  // One connection takes the queue's only place...
  int queued = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // ...and the next one stays unanswered (else the query below would hang in its call).
  int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_NE(connect(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  pollfd p{probe, POLLOUT, 0};
  ASSERT_EQ(poll(&p, 1, 300), 0) << "the listener's queue is not full";
  close(probe);

  Display d;
  auto began = Clock::now();
  EXPECT_FALSE(query(port, d));
  auto took = Clock::now() - began;
  EXPECT_GE(took, 1900ms);
  EXPECT_LT(took, 4s);  // a connect left to the kernel would wait minutes
  close(queued);
  close(listener);
}

// A service that takes the connection (the kernel's queue does) and never
// answers: the call gives up after its time-out instead of waiting forever.
TEST(AppService, SilentServiceGivesUpAfterTheCallTimeout) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size), 0);

  Display d;
  std::string failure;
  auto began = Clock::now();
  EXPECT_FALSE(readDisplayFromApp("127.0.0.1", &d.width, &d.height, &d.orientation,
                                  {.port = ntohs(a.sin_port), .callTimeout = 300ms, .failure = &failure}));
  auto took = Clock::now() - began;
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 3s);
  EXPECT_FALSE(failure.empty());
  EXPECT_EQ(d, Display{});
  close(listener);
}

}  // namespace
}  // namespace tavrin
