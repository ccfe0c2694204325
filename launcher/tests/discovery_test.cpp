// Wi-Fi discovery. Broadcasts never leave namespaces the test makes: a "PC"
// namespace and a "phone" namespace joined by a veth pair, the code under
// test running inside the PC one (discovery_helper). The address rules are
// plain functions, tested directly.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <map>
#include <sstream>

#include "launcher/setup/ResultCodes.h"
#include "launcher/setup/WifiDiscovery.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const std::string HELPER = TAVRIN_TEST_BIN_DIR "/discovery_helper";

TEST(DiscoveryAddresses, PrivateNetworksOnly) {
  const std::pair<const char*, bool> table[] = {
      {"10.0.0.5", true},      {"10.255.1.1", true},   {"172.16.0.1", true}, {"172.31.255.254", true},
      {"172.15.0.1", false},   {"172.32.0.1", false},  {"192.168.1.23", true}, {"192.169.1.1", false},
      {"100.64.0.1", false},   {"198.51.100.7", false}, {"127.0.0.1", false}, {"8.8.8.8", false},
  };
  for (auto [text, expected] : table) {
    in_addr a{};
    ASSERT_EQ(inet_pton(AF_INET, text, &a), 1);
    EXPECT_EQ(isPrivateAddress(ntohl(a.s_addr)), expected) << text;
  }
  const LocalNetwork wide{0x0a170001, 0xffff0000, 0x0a17ffff};  // 10.23.0.1/16
  EXPECT_TRUE(wide.contains(0x0a170405));
  EXPECT_FALSE(wide.contains(0x0a180001));
  EXPECT_EQ(addressText(wide.broadcast), "10.23.255.255");

  EXPECT_TRUE(isDiscoveryAnswer("Tavrin:I'm here.", 16));
  EXPECT_TRUE(isDiscoveryAnswer("Tavrin:I'm here. v2", 19));
  EXPECT_FALSE(isDiscoveryAnswer("Tavrin:I'm here", 15));
  EXPECT_FALSE(isDiscoveryAnswer("Tavrin:Who's there?", 19));
  EXPECT_EQ(sizeof DISCOVERY_PROBE - 1, 19u);

  // No network: nothing is sent and the answer is immediate.
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(findPhoneOn({}), "");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10ms);
}

// Two namespaces of the test's own joined by a veth pair.
class NetnsPair {
 public:
  NetnsPair(const std::string& pcAddress, const std::string& phoneAddress, const std::string& prefix = "24") {
    if (geteuid() != 0) {
      skip_ = "network namespaces need root";
      return;
    }
    static std::atomic<int> count{0};
    const std::string tag = std::to_string(getpid() % 10000000) + "x" + std::to_string(count++ % 100);
    pc_ = "tdc" + tag;
    phone_ = "tdp" + tag;
    std::string out;
    if (!ip({"netns", "add", pc_}, out)) {
      skip_ = "cannot make a network namespace: " + out;
      pc_.clear();
      return;
    }
    if (!ip({"netns", "add", phone_}, out)) {
      skip_ = "cannot make a network namespace: " + out;
      phone_.clear();
      return;
    }
    const std::string pcLink = pc_ + "v", phoneLink = phone_ + "v";
    if (!ip({"-n", pc_, "link", "add", pcLink, "type", "veth", "peer", "name", phoneLink, "netns", phone_}, out) ||
        !ip({"-n", pc_, "addr", "add", pcAddress + "/" + prefix, "brd", "+", "dev", pcLink}, out) ||
        !ip({"-n", phone_, "addr", "add", phoneAddress + "/" + prefix, "brd", "+", "dev", phoneLink}, out) ||
        !ip({"-n", pc_, "link", "set", pcLink, "up"}, out) || !ip({"-n", phone_, "link", "set", phoneLink, "up"}, out) ||
        !ip({"-n", pc_, "link", "set", "lo", "up"}, out) || !ip({"-n", phone_, "link", "set", "lo", "up"}, out)) {
      skip_ = "cannot join the namespaces: " + out;
      return;
    }
    ok_ = true;
  }
  ~NetnsPair() {
    std::string out;
    if (!pc_.empty()) ip({"netns", "del", pc_}, out);
    if (!phone_.empty()) ip({"netns", "del", phone_}, out);
  }

  bool ok() const { return ok_; }
  const std::string& skipReason() const { return skip_; }
  // One more address on the phone's side, of no network the PC is on.
  bool addPhoneAddress(const std::string& address) {
    std::string out;
    return ip({"-n", phone_, "addr", "add", address + "/32", "dev", phone_ + "v"}, out);
  }

  std::vector<std::string> inPc(const std::vector<std::string>& argv) const { return inside(pc_, argv); }
  std::vector<std::string> inPhone(const std::vector<std::string>& argv) const { return inside(phone_, argv); }

  // Runs the helper on the PC side and returns its "key=value" lines.
  std::map<std::string, std::string> pcHelper(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{HELPER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    test::runCommand(inPc(argv), &out, 30s);
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      size_t eq = line.find('=');
      fields[eq == std::string::npos ? "" : line.substr(0, eq)] = eq == std::string::npos ? line : line.substr(eq + 1);
    }
    return fields;
  }

 private:
  static std::vector<std::string> inside(const std::string& ns, const std::vector<std::string>& argv) {
    std::vector<std::string> all{"ip", "netns", "exec", ns};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
  }
  static bool ip(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runCommand(argv, &out, 10s) == 0;
  }

  std::string pc_, phone_, skip_;
  bool ok_ = false;
};

// The responder on the phone side, and what it saw.
class Responder {
 public:
  Responder(const NetnsPair& net, const std::string& script, const std::string& foreign = "") {
    std::vector<std::string> argv{HELPER, "respond", script};
    if (!foreign.empty()) argv.push_back(foreign);
    ok_ = process_.start(net.inPhone(argv)) && process_.readLine(5s) == "READY";
  }
  bool ok() const { return ok_; }
  // "PROBE <destination> <bytes> <exact>" lines, once it is stopped.
  std::vector<std::string> probes() {
    process_.signal(SIGKILL);
    std::vector<std::string> lines;
    std::istringstream in(process_.readAll(1s));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  test::ChildProcess process_;
  bool ok_ = false;
};

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!net.ok()) GTEST_SKIP() << net.skipReason();
  }
  NetnsPair net{"192.168.77.1", "192.168.77.2"};
};

const std::string EXACT_PROBE = "PROBE 192.168.77.255 19 1";

TEST_F(Discovery, PhoneAnsweringOnlyTheThirdProbeIsFound) {
  Responder phone(net, "none,none,answer");
  ASSERT_TRUE(phone.ok());
  auto found = net.pcHelper({"find", "300"});
  EXPECT_EQ(found["local"], "192.168.77.1");
  EXPECT_EQ(found["phone"], "192.168.77.2");
  // Two unanswered tries of 300 ms, each followed by a 50 ms pause.
  EXPECT_GE(std::stoi(found["ms"]), 2 * 350 - 20);
  EXPECT_EQ(phone.probes(), std::vector<std::string>(3, EXACT_PROBE));
}

// Every datagram of a try is read: junk does not use the tries up, and an
// answer counts only from an address on the probed network.
TEST_F(Discovery, JunkAndStrangersDoNotCount) {
  {
    Responder phone(net, "junk");
    ASSERT_TRUE(phone.ok());
    auto found = net.pcHelper({"find", "2000"});
    EXPECT_EQ(found["phone"], "192.168.77.2");
    EXPECT_LT(std::stoi(found["ms"]), 1000);
    EXPECT_EQ(phone.probes(), std::vector<std::string>{EXACT_PROBE});
  }
  ASSERT_TRUE(net.addPhoneAddress("172.31.9.9"));
  {
    Responder phone(net, "other,foreign,foreign,foreign,foreign", "172.31.9.9");
    ASSERT_TRUE(phone.ok());
    EXPECT_EQ(net.pcHelper({"find", "200"})["phone"], "");
    EXPECT_EQ(phone.probes(), std::vector<std::string>(5, EXACT_PROBE));
  }
  {
    Responder phone(net, "foreign,answer", "172.31.9.9");
    ASSERT_TRUE(phone.ok());
    EXPECT_EQ(net.pcHelper({"find", "300"})["phone"], "192.168.77.2");
    EXPECT_EQ(phone.probes().size(), 2u);
  }
}

TEST_F(Discovery, FiveUnansweredTriesGiveEmptyText) {
  Responder phone(net, "none");
  ASSERT_TRUE(phone.ok());
  auto found = net.pcHelper({"find", "100"});
  EXPECT_EQ(found["phone"], "");
  EXPECT_GE(std::stoi(found["ms"]), 5 * 100 + 4 * 50 - 20);
  EXPECT_EQ(phone.probes().size(), 5u);
}

// The shipped receive time-out waits for an answer that takes half a second.
TEST_F(Discovery, SlowAnswerIsFoundWithTheShippedTimeOut) {
  Responder phone(net, "late");
  ASSERT_TRUE(phone.ok());
  auto found = net.pcHelper({"find", "0"});
  EXPECT_EQ(found["phone"], "192.168.77.2");
  EXPECT_EQ(phone.probes().size(), 1u);
}

// A home network of another private range, wider than /24, is probed at its
// own broadcast address; a network of public addresses never.
TEST(DiscoveryNetworks, AnyPrivateRangeAndWidth) {
  {
    NetnsPair net("10.23.0.1", "10.23.4.5", "16");
    if (!net.ok()) GTEST_SKIP() << net.skipReason();
    Responder phone(net, "answer");
    ASSERT_TRUE(phone.ok());
    auto found = net.pcHelper({"find", "300"});
    EXPECT_EQ(found["local"], "10.23.0.1");
    EXPECT_EQ(found["phone"], "10.23.4.5");
    EXPECT_EQ(phone.probes(), std::vector<std::string>{"PROBE 10.23.255.255 19 1"});
  }
  NetnsPair net("198.51.100.1", "198.51.100.2");
  ASSERT_TRUE(net.ok()) << net.skipReason();
  Responder phone(net, "answer,answer,answer,answer,answer");
  ASSERT_TRUE(phone.ok());
  auto found = net.pcHelper({"find", "300"});
  EXPECT_EQ(found["local"], "");
  EXPECT_EQ(found["phone"], "");
  EXPECT_LT(std::stoi(found["ms"]), 50);
  EXPECT_TRUE(phone.probes().empty());
}

TEST_F(Discovery, WifiLaunchParamsFromTheCompanionApp) {
  test::TempDir dir;
  ASSERT_TRUE(test::writeFile(dir.file("Config.ini"), "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\n"));
  {
    Responder phone(net, "answer");
    ASSERT_TRUE(phone.ok());
    // No app yet: the phone is found, its display is not.
    EXPECT_EQ(net.pcHelper({"wifi", "300", dir.file("Config.ini")})[""],
              "12 192.168.77.2 2539 12347 0 0 0 0 720 1280");
  }
  test::ChildProcess app;
  ASSERT_TRUE(app.start(net.inPhone({HELPER, "app", "1080", "2340", "1"})));
  ASSERT_EQ(app.readLine(5s), "READY");
  {
    Responder phone(net, "answer");
    ASSERT_TRUE(phone.ok());
    EXPECT_EQ(net.pcHelper({"wifi", "300", dir.file("Config.ini")})[""],
              "0 192.168.77.2 2539 12347 0 1080 2340 1 720 1280");
  }
  {
    Responder phone(net, "none");
    ASSERT_TRUE(phone.ok());
    EXPECT_EQ(net.pcHelper({"wifi", "100", dir.file("Config.ini")})[""].substr(0, 3), "13 ");
  }
}

// The phone daemon (with the phone programs it starts) and the companion
// app on the phone side, in a process namespace of their own: the daemon's
// stop commands look through /proc, and there they see only the phone's
// processes. Everything in it ends with the namespace.
class PhoneServices {
 public:
  PhoneServices(const NetnsPair& net, bool withApp) {
    for (const char* program : {"tavrindaemon", "tavrinmirror", "tavrininput"}) {
      const std::string built = std::string(TAVRIN_BIN_DIR) + "/" + program;
      if (access(built.c_str(), X_OK) != 0) {
        skip_ = std::string("this build has no ") + program;
        return;
      }
      if (std::string out; test::runCommand({"cp", built, dir_.path()}, &out) != 0) return;
    }
    mkdir(dir_.file("input").c_str(), 0755);
    std::string script = "'" + dir_.file("tavrindaemon") + "' 9191 && exec " +
                         (withApp ? "'" + HELPER + "' app 1080 2340 1" : std::string("sh -c 'echo READY; exec sleep 60'"));
    std::vector<std::string> argv{"unshare", "--pid", "--kill-child", "--mount-proc"};
    for (const std::string& a : net.inPhone({"sh", "-c", script})) argv.push_back(a);
    if (!process_.start(argv, {{"TAVRIN_PHONE_DIR", dir_.path()},
                               {"TAVRIN_LOG_DIR", dir_.path()},
                               {"TAVRIN_INPUT_DIR", dir_.file("input")},
                               {"TAVRIN_CAPTURE", "test"},
                               {"TAVRIN_LISTEN_ADDRESS", "any"},  // reached over the network, as after --enable-wifi
                               {"DISPLAY", ""}}))
      return;
    for (auto line = process_.readLine(10s); line; line = process_.readLine(10s)) {
      if (*line == "READY") {
        ok_ = true;
        break;
      }
    }
  }

  bool ok() const { return ok_; }
  const std::string& skipReason() const { return skip_; }
  // The commands the daemon took, in order ("0x10000001" ...).
  std::vector<std::string> commands() const {
    const std::string log = test::readFile(dir_.file("MavekLog.log"));
    std::vector<std::string> found;
    const std::string marker = "Do work, CMD:";
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1))
      found.push_back(log.substr(at + marker.size(), 10));
    return found;
  }

 private:
  test::TempDir dir_;
  test::ChildProcess process_;
  bool ok_ = false;
  std::string skip_;
};

TEST_F(Discovery, WifiCheckPingsThePhoneDaemon) {
  {
    Responder phone(net, "none");
    ASSERT_TRUE(phone.ok());
    EXPECT_EQ(net.pcHelper({"check", "100"})[""], std::to_string(RESULT_NO_WIFI_PHONE));
  }
  Responder phone(net, "answer,answer");
  ASSERT_TRUE(phone.ok());
  EXPECT_EQ(net.pcHelper({"check", "300"})[""], std::to_string(RESULT_DAEMON_NO_ANSWER));
  PhoneServices services(net, false);
  if (!services.skipReason().empty()) GTEST_SKIP() << services.skipReason();
  ASSERT_TRUE(services.ok());
  EXPECT_EQ(net.pcHelper({"check", "300"})[""], std::to_string(RESULT_OK));
  EXPECT_EQ(services.commands(), std::vector<std::string>{"0x10000001"});
}

TEST_F(Discovery, WifiPreparationFillsTheParametersThenSetsUpTheDaemon) {
  test::TempDir host;
  ASSERT_TRUE(test::writeFile(host.file("Config.ini"),
                              "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\nDefaultVideoBitrate=2000000\n"));
  const std::map<std::string, std::string> env{{"TAVRIN_HOME", host.path()}};
  auto prepare = [&] {
    std::string out;
    test::runCommand(net.inPc({HELPER, "prepare"}), &out, 30s, env);
    return out;
  };
  Responder phone(net, "answer,answer");
  ASSERT_TRUE(phone.ok());
  {
    // No companion app: the daemon is never contacted.
    PhoneServices services(net, false);
    if (!services.skipReason().empty()) GTEST_SKIP() << services.skipReason();
    ASSERT_TRUE(services.ok());
    EXPECT_EQ(prepare(), "12 192.168.77.2 2539 12347 0 0 0 0 720 1280\n");
    EXPECT_TRUE(services.commands().empty());
  }
  PhoneServices services(net, true);
  ASSERT_TRUE(services.ok());
  EXPECT_EQ(prepare(), "0 192.168.77.2 2539 12347 0 1080 2340 1 720 1280\n");
  // Ping, stop both, start the capture server and the input daemon.
  EXPECT_EQ(services.commands(),
            (std::vector<std::string>{"0x10000001", "0x10000004", "0x10000005", "0x10000002", "0x10000003"}));
}

}  // namespace
}  // namespace tavrin
