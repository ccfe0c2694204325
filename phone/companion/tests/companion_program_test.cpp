// The companion service: its codec against the launcher's own Thrift client
// (generated stubs, Apache Thrift's binary protocol), and the program itself,
// each build (this computer's, and the ARM ones under the emulator) read by
// the launcher's display query and probed as discovery probes.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <map>

#include "AppConnection/AppInfo.h"
#include "common/protocol/DiscoveryProtocol.h"
#include "launcher/setup/AppService.h"
#include "phone/companion/AppProtocol.h"
#include "phone/companion/CompanionServer.h"
#include "platform/net/Socket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Subreaper.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"

namespace tavrin::companion {
namespace {

using namespace std::chrono_literals;
using apache::thrift::TApplicationException;
using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

using Bytes = std::vector<uint8_t>;

// The launcher's client over a memory buffer: what it writes is a call's
// bytes, what is put there is read as a reply.
struct MemoryClient {
  std::shared_ptr<TMemoryBuffer> buffer = std::make_shared<TMemoryBuffer>();
  AppConnection::AppInfoClient client{std::make_shared<TBinaryProtocol>(buffer)};

  Bytes take() {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    buffer->getBuffer(&data, &size);
    Bytes bytes(data, data + size);
    buffer->resetBuffer();
    return bytes;
  }
  void put(const Bytes& bytes) {
    buffer->resetBuffer();
    buffer->write(bytes.data(), uint32_t(bytes.size()));
  }
};

const char* const METHODS[] = {"ping", "getDeviceInfo", "getVideoInfo", "getDpyOri", "hasPermanentMenuKey"};

Bytes callBytes(MemoryClient& c, const std::string& method) {
  if (method == "ping") c.client.send_ping();
  if (method == "getDeviceInfo") c.client.send_getDeviceInfo();
  if (method == "getVideoInfo") c.client.send_getVideoInfo();
  if (method == "getDpyOri") c.client.send_getDpyOri();
  if (method == "hasPermanentMenuKey") c.client.send_hasPermanentMenuKey();
  return c.take();
}

TEST(AppProtocol, ReadsTheClientsCallsWhereverTheBytesAreCut) {
  MemoryClient c;
  for (const char* method : METHODS) {
    const Bytes call = callBytes(c, method);
    for (size_t cut = 0; cut < call.size(); ++cut)
      EXPECT_EQ(parseCall(call.data(), cut).status, ThriftCall::Status::Incomplete) << method << " cut " << cut;
    Bytes two = call;
    two.insert(two.end(), call.begin(), call.end());
    ThriftCall parsed = parseCall(two.data(), two.size());
    ASSERT_EQ(parsed.status, ThriftCall::Status::Complete) << method;
    EXPECT_EQ(parsed.name, method);
    EXPECT_EQ(parsed.type, T_CALL);
    EXPECT_EQ(parsed.consumed, call.size());
  }
}

TEST(AppProtocol, RefusesWhatNoCallLooksLike) {
  auto with = [](std::initializer_list<uint8_t> head, const Bytes& tail = {}) {
    Bytes b(head);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  Bytes deep;  // arguments nested one struct deeper than allowed
  for (int i = 0; i <= MAX_NESTING + 1; ++i) deep.insert(deep.end(), {0x0c, 0x00, 0x01});
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"another protocol version", with({0x80, 0x02, 0x00, 0x01, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 0})},
      {"an HTTP request", with({'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'})},
      {"a name longer than any method", with({0x80, 0x01, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00})},
      {"a field of no type", with({0x80, 0x01, 0x00, 0x01, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 0x7f, 0, 1})},
      {"a negative string length", with({0x80, 0x01, 0x00, 0x01, 0, 0, 0, 1, 'x', 0, 0, 0, 1, 0x0b, 0, 1, 0xff, 0xff, 0xff, 0xff})},
      {"nesting past the limit", with({0x80, 0x01, 0x00, 0x01, 0, 0, 0, 1, 'x', 0, 0, 0, 1}, deep)},
  };
  for (const auto& c : cases) EXPECT_EQ(parseCall(c.bytes.data(), c.bytes.size()).status, ThriftCall::Status::Invalid) << c.what;

  // The older message form, and arguments the calls do not take, are stepped over.
  Bytes old = with({0, 0, 0, 4, 'p', 'i', 'n', 'g', 0x01, 0, 0, 0, 7,
                    0x0f, 0, 1, 0x08, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2,  // list<i32> [1, 2]
                    0x0d, 0, 2, 0x0b, 0x02, 0, 0, 0, 1, 0, 0, 0, 1, 'k', 1,  // map<string,bool>
                    0x00});
  ThriftCall parsed = parseCall(old.data(), old.size());
  EXPECT_EQ(parsed.status, ThriftCall::Status::Complete);
  EXPECT_EQ(parsed.name, "ping");
  EXPECT_EQ(parsed.seqid, 7);
  EXPECT_EQ(parsed.consumed, old.size());
}

class FixedFacts : public IPhoneFacts {
 public:
  std::optional<mirror::DumpsysDisplay> value;
  std::optional<mirror::DumpsysDisplay> display() override { return value; }
};

// Each reply is read by the generated client exactly as off the socket.
TEST(AppProtocol, RepliesReadByTheLaunchersClient) {
  FixedFacts facts;
  facts.value = mirror::DumpsysDisplay{3, 1080, 2340};
  MemoryClient c;
  auto answer = [&](const char* method) {
    Bytes call = callBytes(c, method);
    bool drop = true;
    Bytes reply = answerCall(parseCall(call.data(), call.size()), facts, &drop);
    EXPECT_FALSE(drop);
    c.put(reply);
  };
  answer("ping");
  EXPECT_TRUE(c.client.recv_ping());
  answer("hasPermanentMenuKey");
  EXPECT_FALSE(c.client.recv_hasPermanentMenuKey());
  answer("getDpyOri");
  EXPECT_EQ(c.client.recv_getDpyOri(), 3);
  for (const char* method : {"getDeviceInfo", "getVideoInfo"}) {
    answer(method);
    AppConnection::DeviceInfo info;
    if (std::string(method) == "getDeviceInfo")
      c.client.recv_getDeviceInfo(info);
    else
      c.client.recv_getVideoInfo(info);
    EXPECT_EQ(info.nDpyWidth, 1080) << method;
    EXPECT_EQ(info.nDpyHeight, 2340) << method;
    EXPECT_TRUE(info.__isset.nDpyWidth && info.__isset.nDpyHeight) << method;
  }

  // A phone that does not report its display: the caller is told, not lied to.
  facts.value.reset();
  answer("getDeviceInfo");
  AppConnection::DeviceInfo info;
  try {
    c.client.recv_getDeviceInfo(info);
    ADD_FAILURE() << "no exception";
  } catch (const TApplicationException& e) {
    EXPECT_EQ(e.getType(), TApplicationException::INTERNAL_ERROR);
  }
  // An unknown method, in the older message form a client may send.
  Bytes unknown{0, 0, 0, 6, 'r', 'e', 'b', 'o', 'o', 't', 0x01, 0, 0, 0, 9, 0x00};
  bool drop = true;
  Bytes reply = answerCall(parseCall(unknown.data(), unknown.size()), facts, &drop);
  const Bytes expected{0x80, 0x01, 0x00, 0x03, 0, 0, 0, 6, 'r', 'e', 'b', 'o', 'o', 't', 0, 0, 0, 9, 0x0b, 0, 1};
  ASSERT_GT(reply.size(), expected.size());
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + ptrdiff_t(expected.size())), expected);
  const Bytes tail{0x08, 0, 2, 0, 0, 0, 1, 0x00};  // type UNKNOWN_METHOD, stop
  EXPECT_EQ(Bytes(reply.end() - 8, reply.end()), tail);
}

// ---- the program --------------------------------------------------------

const char* const DUMPSYS_TEXT =
    "DISPLAY MANAGER (dumpsys display)\n"
    "  mDefaultViewport=DisplayViewport{valid=true, displayId=0, orientation=1, "
    "logicalFrame=Rect(0, 0 - 1920, 1080), deviceWidth=1080, deviceHeight=1920}\n";

// One way to run the program: this computer's build, or an ARM one under its emulator.
struct Build {
  std::string label;
  std::vector<std::string> command;
};

void PrintTo(const Build& build, std::ostream* out) { *out << build.label; }

std::vector<Build> builds() {
  std::vector<Build> out{{"host", {TAVRIN_BIN_DIR "/tavrincompanion"}}};
  if (*TAVRIN_ARM64_COMPANION) out.push_back({"arm64", {TAVRIN_QEMU_AARCH64, TAVRIN_ARM64_COMPANION}});
  if (*TAVRIN_ARMHF_COMPANION) out.push_back({"armhf", {TAVRIN_QEMU_ARM, TAVRIN_ARMHF_COMPANION}});
  return out;
}

class CompanionProgram : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(reaper.ok());
    ASSERT_FALSE(test::isListening(9091)) << "something else serves 9091";
    ASSERT_TRUE(test::writeFile(dir.file("dumpsys"), std::string("#!/bin/sh\ncat <<'END'\n") + DUMPSYS_TEXT + "END\n"));
    chmod(dir.file("dumpsys").c_str(), 0755);
    env = {{"TAVRIN_PHONE_DIR", dir.path()}, {"TAVRIN_DUMPSYS", dir.file("dumpsys")}, {"TAVRIN_LOG_DIR", dir.path()}};
  }
  void TearDown() override { test::Subreaper::killChildren(); }

  // Runs a start and returns its output and exit status.
  std::pair<std::string, std::optional<int>> start(const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> all = env;
    for (const auto& [k, v] : extra) all[k] = v;
    std::string out;
    std::optional<int> status = test::runCommand(GetParam().command, &out, 30s, all);
    return {out, status};
  }

  test::Subreaper reaper;
  test::TempDir dir;
  std::map<std::string, std::string> env;
};

// A datagram to 127.0.0.1:9092 from `from` and the answer, if any, within `wait`.
std::optional<std::string> probe(const std::string& text, std::chrono::milliseconds wait) {
  UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(9092);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sendto(fd.get(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{fd.get(), POLLIN, 0};
  if (poll(&p, 1, int(wait.count())) != 1) return std::nullopt;
  char buffer[256];
  sockaddr_in from{};
  socklen_t size = sizeof from;
  ssize_t n = recvfrom(fd.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
  if (n < 0 || ntohl(from.sin_addr.s_addr) != INADDR_LOOPBACK) return std::nullopt;
  return std::string(buffer, size_t(n));
}

TEST_P(CompanionProgram, ServesTheLaunchersQueryAndAnswersProbes) {
  auto [output, status] = start();
  EXPECT_EQ(output, "TOKEN-SUCCESS\n");
  EXPECT_EQ(status, 0);  // the starter ends; the service goes on detached
  ASSERT_TRUE(test::waitListening(9091, 20s));

  int32_t width = 0, height = 0, orientation = 0;
  std::string failure;
  AppServiceOptions options;
  options.failure = &failure;
  EXPECT_TRUE(readDisplayFromApp("127.0.0.1", &width, &height, &orientation, options)) << failure;
  EXPECT_EQ(width, 1080);
  EXPECT_EQ(height, 1920);
  EXPECT_EQ(orientation, 1);

  EXPECT_EQ(probe(DISCOVERY_PROBE, 10s), std::string(DISCOVERY_ANSWER));
  EXPECT_EQ(probe("Tavrin:Who are you?", 300ms), std::nullopt);

  // Over USB nobody else gets in: 127.0.0.2 stands for the phone's network.
  EXPECT_FALSE(connectWithTimeout("127.0.0.2", 9091, 2s).fd);

  // A second start finds the first.
  auto [again, againStatus] = start();
  EXPECT_EQ(again, "tavrincompanion is already running.\nTOKEN-SUCCESS\n");
  EXPECT_EQ(againStatus, 0);
  EXPECT_TRUE(readDisplayFromApp("127.0.0.1", &width, &height, &orientation));
}

INSTANTIATE_TEST_SUITE_P(Builds, CompanionProgram, ::testing::ValuesIn(builds()),
                         [](const auto& info) { return info.param.label; });

class CompanionHost : public CompanionProgram {};

TEST_P(CompanionHost, OneStalledCallerHoldsUpNobody) {
  start({{"TAVRIN_LISTEN_ADDRESS", "any"}});
  ASSERT_TRUE(test::waitListening(9091, 10s));
  // Every address when asked for.
  EXPECT_TRUE(connectWithTimeout("127.0.0.2", 9091, 2s).fd);
  // Half a call, held open; and a caller with a name too long for any method.
  Connection stalled = connectWithTimeout("127.0.0.1", 9091, 2s);
  ASSERT_TRUE(stalled.fd);
  const uint8_t half[] = {0x80, 0x01, 0x00, 0x01, 0x00, 0x00};
  ASSERT_TRUE(test::sendAll(stalled.fd.get(), half, sizeof half));
  Connection hostile = connectWithTimeout("127.0.0.1", 9091, 2s);
  const uint8_t huge[] = {0x80, 0x01, 0x00, 0x01, 0x7f, 0xff, 0xff, 0xff};
  ASSERT_TRUE(test::sendAll(hostile.fd.get(), huge, sizeof huge));
  char byte;
  EXPECT_TRUE(test::recvExact(hostile.fd.get(), &byte, 1, 5s) == false);  // closed, nothing said

  auto began = std::chrono::steady_clock::now();
  int32_t width = 0, height = 0, orientation = 0;
  EXPECT_TRUE(readDisplayFromApp("127.0.0.1", &width, &height, &orientation));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
  EXPECT_EQ(width, 1080);

  // A phone whose dumpsys fails: the query fails, the service stays.
  ASSERT_TRUE(test::writeFile(dir.file("dumpsys"), "#!/bin/sh\nexit 1\n"));
  EXPECT_FALSE(readDisplayFromApp("127.0.0.1", &width, &height, &orientation));
  EXPECT_EQ(probe(DISCOVERY_PROBE, 10s), std::string(DISCOVERY_ANSWER));
}

INSTANTIATE_TEST_SUITE_P(Builds, CompanionHost, ::testing::Values(builds().front()),
                         [](const auto& info) { return info.param.label; });

// --stop ends the phone programs, and only them, in a process namespace of
// its own (it looks through /proc, and there it sees only the phone's).
TEST(CompanionStop, EndsThePhoneProgramsAndNothingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "a process namespace needs root";
  test::TempDir dir;
  for (const char* name : {"tavrindaemon", "tavrininput", "bystander"}) {
    std::string out;
    ASSERT_EQ(test::runCommand({"cp", "/bin/sleep", dir.file(name)}, &out), 0) << out;
  }
  const std::string d = dir.path();
  const std::string script = "'" + d + "/tavrindaemon' 30 & a=$!; '" + d + "/tavrininput' 30 & i=$!; '" + d +
                             "/bystander' 30 & b=$!; sleep 0.3; '" TAVRIN_BIN_DIR "/tavrincompanion' --stop; " +
                             "kill -0 $b && echo bystander-alive; kill $b; " +
                             "wait $a; echo daemon-$?; wait $i; echo input-$?";
  std::string out;
  auto status = test::runCommand({"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c", script},
                                 &out, 30s);
  if (status != 0 && out.find("unshare") != std::string::npos) GTEST_SKIP() << out;
  EXPECT_NE(out.find("ended tavrindaemon "), std::string::npos) << out;
  EXPECT_NE(out.find("ended tavrininput "), std::string::npos) << out;
  EXPECT_EQ(out.find("ended bystander"), std::string::npos) << out;
  EXPECT_NE(out.find("bystander-alive"), std::string::npos) << out;
  EXPECT_NE(out.find("daemon-143\ninput-143"), std::string::npos) << out;  // SIGTERM
}

}  // namespace
}  // namespace tavrin::companion
