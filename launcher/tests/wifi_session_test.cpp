// Wi-Fi mode end to end, as a person goes through it: the phone on the cable
// (a simulated phone whose adb transport is a veth link), `tavrin
// --enable-wifi`; then the cable goes and `tavrin --wifi` finds the phone on
// a veth "home network" of 10.23.0.0/16, prepares it through the companion
// service and the phone daemon, and the client shows its screen.
//
// The PC side runs in a network namespace of the test's own as well: the
// discovery probes every private network it is on, and must never reach
// this computer's real ones.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/DeploySession.h"
#include "launcher/setup/ResultCodes.h"
#include "platform/net/Socket.h"
#include "platform/x11/X11Window.h"
#include "tests/simphone/SimPhoneFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

const std::string BIN = TAVRIN_BIN_DIR;
const char* const HOME_PC = "10.23.0.1";
const char* const HOME_PHONE = "10.23.4.5";

bool ip(const std::vector<std::string>& args, std::string* out = nullptr) {
  std::vector<std::string> argv{"ip"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string text;
  bool ok = test::runCommand(argv, &text, 10s) == 0;
  if (out) *out = text;
  return ok;
}

// Moves this thread (the test's, which starts every process of the test)
// into a network namespace of its own, and back at the end.
class PcNamespace {
 public:
  PcNamespace() {
    if (geteuid() != 0) {
      skip_ = "network namespaces need root";
      return;
    }
    name_ = "twc" + std::to_string(getpid() % 10000000);
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (original_ < 0 || !ip({"netns", "add", name_})) {
      skip_ = "cannot make a network namespace";
      return;
    }
    int fd = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) {
      skip_ = "cannot enter the network namespace";
      if (fd >= 0) close(fd);
      return;
    }
    close(fd);
    entered_ = true;
    ok_ = ip({"link", "set", "lo", "up"});
  }
  ~PcNamespace() {
    if (entered_) setns(original_, CLONE_NEWNET);
    if (original_ >= 0) close(original_);
    if (!name_.empty()) ip({"netns", "del", name_});
  }
  bool ok() const { return ok_; }
  const std::string& skip() const { return skip_; }

 private:
  std::string name_, skip_;
  int original_ = -1;
  bool entered_ = false, ok_ = false;
};

bool reaches(int port) { return bool(connectWithTimeout(HOME_PHONE, uint16_t(port), 1s).fd); }

std::string listening(const std::string& netns) {
  std::string out;
  test::runCommand({"ip", "netns", "exec", netns, "ss", "-ltn"}, &out, 10s);
  return out;
}

// The local address column of the listening sockets on `port`.
std::vector<std::string> listenersOf(const std::string& table, int port) {
  std::vector<std::string> found;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string state, recvq, sendq, local;
    words >> state >> recvq >> sendq >> local;
    if (state == "LISTEN" && local.size() > 6 && local.ends_with(":" + std::to_string(port))) found.push_back(local);
  }
  return found;
}

class WifiSession : public ::testing::Test {
 protected:
  // The program folder with a Config.ini of the test's: everything else of
  // build/bin linked in.
  void makeHome() {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(BIN.c_str()), closedir);
    ASSERT_TRUE(dir);
    while (dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name == "Config.ini") continue;
      ASSERT_EQ(symlink((BIN + "/" + name).c_str(), home.file(name).c_str()), 0) << name;
    }
    ASSERT_TRUE(test::writeFile(home.file("Config.ini"),
                                "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\nDefaultVideoBitrate=2000000\n"));
  }
  std::map<std::string, std::string> toolEnv() const {
    auto env = adb->env();
    env["TAVRIN_STATS_SERVER"] = "";
    env["TAVRIN_HOME"] = home.path();
    return env;
  }
  // Runs tavrin with `args` to its end; its output.
  std::string tavrin(const std::vector<std::string>& args, std::optional<int>* status) {
    std::vector<std::string> argv{BIN + "/tavrin"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    *status = test::runCommand(argv, &out, 120s, toolEnv());
    return out;
  }

  std::unique_ptr<test::AdbServer> adb;
  test::TempDir logs;
  test::TempDir home;
};

TEST_F(WifiSession, EnableWifiOnTheCableThenMirrorOverTheHomeNetwork) {
  PcNamespace pc;
  if (!pc.ok()) GTEST_SKIP() << pc.skip();
  makeHome();
  test::Xvfb screen(1280, 1024);
  ASSERT_TRUE(screen.ok());
  adb = std::make_unique<test::AdbServer>();
  ASSERT_TRUE(adb->ok()) << adb->error();
  for (const auto& [name, value] : adb->env()) setenv(name.c_str(), value.c_str(), 1);
  // The phone's input daemon injects into an X display (it has no touch panel).
  test::SimulatedPhone phone({.unauthorized = false, .sdk = 22, .abi = "x86_64", .display = screen.display(),
                              .displaySockets = screen.socketDir(),
                              .env = {"TAVRIN_LOG_DIR=" + logs.path()}, .emulator = {}});
  if (!phone.ok()) GTEST_SKIP() << phone.skipReason();
  ASSERT_TRUE(phone.attach(*adb));

  // The home network, beside the cable.
  const std::string link = "twh" + std::to_string(getpid() % 10000000);
  ASSERT_TRUE(ip({"link", "add", link + "a", "type", "veth", "peer", "name", link + "b", "netns", phone.netns()}));
  ASSERT_TRUE(ip({"addr", "add", std::string(HOME_PC) + "/16", "brd", "+", "dev", link + "a"}));
  ASSERT_TRUE(ip({"link", "set", link + "a", "up"}));
  ASSERT_TRUE(ip({"-n", phone.netns(), "addr", "add", std::string(HOME_PHONE) + "/16", "brd", "+", "dev", link + "b"}));
  ASSERT_TRUE(ip({"-n", phone.netns(), "link", "set", link + "b", "up"}));

  // Over USB: everything through the forwards, nothing from the network.
  AdbHelper helper(BIN + "/adbtool/adb");
  ConfigManager config(home.file("Config.ini"));
  {
    DeploySession usb(helper, embeddedPrograms(), [](const std::string&, const std::string&) {});
    ASSERT_EQ(prepareUsbPhone(usb, config), RESULT_OK) << test::readFile(logs.file("MavekLog.log"));
  }
  ASSERT_TRUE(phone.waitListening(12347, 10s));
  ASSERT_TRUE(phone.waitListening(2539, 10s));
  Connection video = connectWithTimeout("127.0.0.1", 2539, 5s);  // through the forward
  ASSERT_TRUE(video.fd);
  ASSERT_TRUE(phone.waitListening(2541, 10s));
  const std::string overUsb = listening(phone.netns());
  std::printf("phone listening over USB:\n%s", overUsb.c_str());
  for (int port : {2539, 2541, 9191, 12347}) {
    EXPECT_FALSE(reaches(port)) << port;
    EXPECT_EQ(listenersOf(overUsb, port), std::vector<std::string>{"127.0.0.1:" + std::to_string(port)}) << port;
  }
  video.fd.reset();

  // Wi-Fi access on, with the phone still on the cable.
  std::optional<int> status;
  std::string out = tavrin({"--enable-wifi"}, &status);
  std::printf("%s", out.c_str());
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("can now be reached from its local network"), std::string::npos) << out;
  EXPECT_NE(out.find("run \"tavrin --wifi\""), std::string::npos) << out;
  EXPECT_TRUE(reaches(9191));
  EXPECT_TRUE(reaches(9091));
  // The programs the daemon starts listen there too.
  ASSERT_EQ(configurePhoneDaemon(HOME_PHONE, config), RESULT_OK);
  ASSERT_TRUE(phone.waitListening(12347, 10s)) << test::readFile(logs.file("MavekLog.log"))
                                               << test::readFile(logs.file("tavrininput.log"));
  Connection overWifi;
  for (auto end = std::chrono::steady_clock::now() + 10s; !overWifi.fd && std::chrono::steady_clock::now() < end;)
    overWifi = connectWithTimeout(HOME_PHONE, 2539, 1s);
  ASSERT_TRUE(overWifi.fd);
  ASSERT_TRUE(phone.waitListening(2541, 10s));
  const std::string withWifi = listening(phone.netns());
  std::printf("phone listening after --enable-wifi:\n%s", withWifi.c_str());
  for (int port : {2541, 9091, 9191, 12347}) {
    EXPECT_TRUE(reaches(port)) << port;
    EXPECT_EQ(listenersOf(withWifi, port), std::vector<std::string>{"0.0.0.0:" + std::to_string(port)}) << port;
  }
  overWifi.fd.reset();

  // Off again: nothing is left listening for the network.
  out = tavrin({"--disable-wifi"}, &status);
  std::printf("%s", out.c_str());
  EXPECT_EQ(status, 0) << out;
  for (int port : {2539, 2541, 9091, 9191, 12347}) EXPECT_FALSE(reaches(port)) << port;
  std::printf("phone listening after --disable-wifi:\n%s", listening(phone.netns()).c_str());

  // On, then the cable goes: its adb transport ends.
  out = tavrin({"--enable-wifi"}, &status);
  ASSERT_EQ(status, 0) << out;
  std::string links;
  ip({"-n", phone.netns(), "-o", "link", "show"}, &links);
  std::istringstream linkLines(links);
  for (std::string line; std::getline(linkLines, line);) {
    std::istringstream words(line);
    std::string index, name;
    words >> index >> name;
    name = name.substr(0, name.find('@'));
    if (name.ends_with(":")) name.pop_back();
    if (name != "lo" && name != link + "b") ip({"-n", phone.netns(), "link", "set", name, "down"});
  }
  std::string ignored;
  adb->run({"disconnect", phone.serial()}, &ignored);
  EXPECT_EQ(adb->state(phone.serial()), "");

  test::TempDir runtime;
  auto env = toolEnv();
  env["DISPLAY"] = screen.display();
  env["XDG_RUNTIME_DIR"] = runtime.path();
  env["TAVRIN_LOG_DIR"] = logs.path();
  // One `tavrin --wifi` to its end: the window shown until it shows the
  // phone's pictures, then closed. Its output and exit status.
  X11Display x(screen.display());
  auto mirrorOnce = [&](std::optional<int>* ended) {
    std::remove(logs.file("TavrinMirrorClient.log").c_str());
    std::remove(logs.file("TavrinMirrorClient.waits").c_str());
    test::ChildProcess wifi;
    if (!wifi.start({BIN + "/tavrin", "--wifi"}, env)) return std::string("tavrin did not start");
    std::string lines;
    for (auto line = wifi.readLine(60s); line; line = wifi.readLine(30s)) {
      lines += *line + "\n";
      if (*line == "tavrin: mirroring window open") break;
    }
    auto found = x.findWindows("Tavrin", "SDL_app");
    // The phone's synthetic display moves: pictures decoded and shown.
    for (auto end = std::chrono::steady_clock::now() + 10s; !found.empty() && std::chrono::steady_clock::now() < end;) {
      if (test::readFile(logs.file("TavrinMirrorClient.waits")).size() > 200) break;
      std::this_thread::sleep_for(100ms);
    }
    if (!found.empty()) x.closeWindow(found.front());
    *ended = wifi.wait(30s);
    return lines + wifi.readAll(1s);
  };
  std::optional<int> ended;
  const std::string lines = mirrorOnce(&ended);
  std::printf("%s", lines.c_str());
  EXPECT_EQ(ended, 0) << lines << test::readFile(logs.file("TavrinMirrorClient.log"))
                      << test::readFile(logs.file("MirrorDebugLog.log"));
  EXPECT_NE(lines.find("tavrin: checking the phone on the local network... ok"), std::string::npos) << lines;
  EXPECT_NE(lines.find("tavrin: mirroring window open"), std::string::npos) << lines;
  EXPECT_NE(lines.find("tavrin: mirroring ended"), std::string::npos) << lines;
  const std::string log = test::readFile(logs.file("TavrinMirrorClient.log"));
  const size_t counts = log.find("session: ");
  ASSERT_NE(counts, std::string::npos) << log;
  EXPECT_GT(std::atoi(log.c_str() + counts + 9), 0) << log;  // pictures decoded
}

}  // namespace
}  // namespace tavrin
