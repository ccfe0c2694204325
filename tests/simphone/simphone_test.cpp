// The simulated phone against the real adb server and adb tool.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <memory>
#include <random>

#include "tests/simphone/SimPhoneFixture.h"
#include "tests/support/Subreaper.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "tests/support/Xvfb.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

class SimPhoneTest : public ::testing::Test {
 protected:
  // One server for every test in the suite, created before the first test and destroyed after the
  // last, so phones from different tests attach to the same server.
  static void SetUpTestSuite() { adb = std::make_unique<test::AdbServer>(); }
  static void TearDownTestSuite() { adb.reset(); }

  // Each test fails at once with the server's own error when the shared server did not start.
  void SetUp() override { ASSERT_TRUE(adb->ok()) << adb->error(); }

  // A phone attached to the suite's server, or a skip when none can run here.
  std::unique_ptr<test::SimulatedPhone> attachedPhone(test::SimulatedPhone::Options options = {},
                                                       const std::string& state = "device") {
    // A phone that cannot run here is returned unattached, so the caller's SKIP_WITHOUT_PHONE
    // turns it into a skip rather than a failure.
    auto phone = std::make_unique<test::SimulatedPhone>(options);
    if (phone->ok()) {
      // A failed attach is a non-fatal expectation; the message shows the state adb reports for
      // the serial, such as unauthorized when device was wanted.
      EXPECT_TRUE(phone->attach(*adb, state)) << phone->serial() << " is " << adb->state(phone->serial());
    }
    return phone;
  }

  // Runs adb -s SERIAL shell ARGS and returns the exit status with the output; -1 stands for a run
  // that gave no status.
  std::pair<int, std::string> shell(const test::SimulatedPhone& phone, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-s", phone.serial(), "shell"};
    all.insert(all.end(), args.begin(), args.end());
    std::string output;
    auto status = adb->run(all, &output);
    return {status.value_or(-1), output};
  }

  static inline std::unique_ptr<test::AdbServer> adb;
};

// Expands to a bare if, so it must stand as its own statement and never be followed by an else.
#define SKIP_WITHOUT_PHONE(phone) \
  if (!(phone)->ok()) GTEST_SKIP() << (phone)->skipReason()

TEST_F(SimPhoneTest, ShellAnswersInAPhonesWords) {
  // SDK 19 and arm64-v8a are asked for so the getprop cases below can check that the phone reports
  // exactly what it was given.
  auto phone = attachedPhone({.sdk = 19, .abi = "arm64-v8a", .display = {},
                              .displaySockets = {}, .env = {}, .emulator = {}});
  SKIP_WITHOUT_PHONE(phone);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output;  // exact, or a part when `part`
    bool part = false;
  };
  const Case cases[] = {
      {{"echo hi; echo err >&2; exit 3"}, 3, "hi\nerr\n"},
      // The old shell protocol: no exit status comes back.
      {{"-x", "echo hi; exit 3"}, 0, "hi\n"},
      {{"ls -l /data/local/tmp/missing"}, 1, "/data/local/tmp/missing: No such file or directory\n"},
      {{"getprop", "ro.build.version.sdk"}, 0, "19\n"},
      {{"getprop ro.product.cpu.abi"}, 0, "arm64-v8a\n"},
      {{"pm", "list", "packages"}, 0, "package:com.android.shell\n", true},
      {{"dumpsys input"}, 0,
       "    Viewport: displayId=0, orientation=0, logicalFrame=[0, 0, 1080, 1920], physicalFrame=[0, 0, 1080, "
       "1920], deviceSize=[1080, 1920]\n",
       true},
      {{"monkey", "-p", "com.example.none", "1"}, 251, "** No activities found to run, monkey aborted.\n"},
      // The phone's processes are its own: the phone program is its first.
      {{"cat /proc/1/comm"}, 0, "simphone\n"},
  };
  // SCOPED_TRACE names a failing case by its last argument, which for the one-string cases is the
  // whole command line.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto [status, output] = shell(*phone, c.args);
    EXPECT_EQ(status, c.status);
    // Partial cases only need the text to appear, since pm and dumpsys print more than the one
    // line tested.
    if (c.part) EXPECT_NE(output.find(c.output), std::string::npos) << output;
    else EXPECT_EQ(output, c.output);
  }
}

TEST_F(SimPhoneTest, DevicesListsAuthorizedAndUnauthorizedPhones) {
  auto good = attachedPhone();
  SKIP_WITHOUT_PHONE(good);
  // Attached expecting the unauthorized state, so attachedPhone's check passes for this phone too.
  auto locked = attachedPhone({.unauthorized = true, .sdk = 22, .abi = "x86_64", .display = {},
                               .displaySockets = {}, .env = {}, .emulator = {}}, "unauthorized");
  SKIP_WITHOUT_PHONE(locked);

  std::string devices;
  // Each line of adb devices is serial, tab, state; the tab and newline tie the state to that
  // serial's own line.
  ASSERT_EQ(adb->run({"devices"}, &devices), 0);
  EXPECT_NE(devices.find(good->serial() + "\tdevice\n"), std::string::npos) << devices;
  EXPECT_NE(devices.find(locked->serial() + "\tunauthorized\n"), std::string::npos) << devices;

  // adb refuses a shell on an unauthorized phone: a nonzero status and a message naming the state.
  auto [status, output] = shell(*locked, {"echo", "hi"});
  EXPECT_NE(status, 0);
  EXPECT_NE(output.find("unauthorized"), std::string::npos) << output;
}

TEST_F(SimPhoneTest, PushWritesBytesAndModeEvenOverARunningProgram) {
  auto phone = attachedPhone();
  SKIP_WITHOUT_PHONE(phone);
  test::TempDir pc;
  // 300000 bytes from a fixed seed give the same content on every run, with NULs and high bytes
  // among them.
  std::string content(300000, '\0');
  std::mt19937 random(7);
  for (char& c : content) c = char(random());
  ASSERT_TRUE(test::writeFile(pc.file("blob"), content));
  // Mode 0750 must survive the push; the check below masks st_mode down to the permission bits.
  chmod(pc.file("blob").c_str(), 0750);

  ASSERT_EQ(adb->run({"-s", phone->serial(), "push", pc.file("blob"), "/data/local/tmp/blob"}), 0);
  // Phone path /data/local/tmp is sandbox() on this computer, while other phone paths lie under
  // root(), as the folder push below shows.
  EXPECT_EQ(test::readFile(phone->sandbox() + "/blob"), content);
  struct stat st {};
  ASSERT_EQ(stat((phone->sandbox() + "/blob").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0750u);
  // Into a folder: the file keeps its name.
  ASSERT_EQ(adb->run({"-s", phone->serial(), "push", pc.file("blob"), "/data/local"}), 0);
  EXPECT_EQ(test::readFile(phone->root() + "/data/local/blob"), content);
  // ls -l must print the size in bytes and the phone path, not the host path under the sandbox.
  std::string listing = shell(*phone, {"ls", "-l", "/data/local/tmp/blob"}).second;
  EXPECT_NE(listing.find(" 300000 "), std::string::npos) << listing;
  EXPECT_NE(listing.find(" /data/local/tmp/blob\n"), std::string::npos) << listing;

  // A program running from the phone path is replaced, not refused as busy.
  ASSERT_EQ(adb->run({"-s", phone->serial(), "push", "/bin/sleep", "/data/local/tmp/sleeper"}), 0);
  // Backgrounded with its streams redirected so the shell returns at once; echo $! gives the
  // phone-side pid that kill -0 uses later.
  auto [started, pid] = shell(*phone, {"/data/local/tmp/sleeper 20 </dev/null >/dev/null 2>&1 & echo $!"});
  ASSERT_EQ(started, 0);
  // Opening a running executable for writing fails on Linux (ETXTBSY), so success here means the
  // file was replaced; kill -0 then checks the old program kept running.
  ASSERT_EQ(adb->run({"-s", phone->serial(), "push", pc.file("blob"), "/data/local/tmp/sleeper"}), 0);
  EXPECT_EQ(test::readFile(phone->sandbox() + "/sleeper"), content);
  EXPECT_EQ(shell(*phone, {"kill -0 " + pid}).first, 0) << "the program stopped";
}

TEST_F(SimPhoneTest, ForwardCarriesBytesBothWays) {
  auto phone = attachedPhone();
  SKIP_WITHOUT_PHONE(phone);
  // The phone's monkey tool in network mode, held by an open adb shell.
  test::ChildProcess monkey;
  // The monkey runs inside a lasting adb shell started with the suite server's environment; the
  // child ends only when the monkey quits.
  ASSERT_TRUE(monkey.start({"adb", "-s", phone->serial(), "shell", "monkey", "--port", "12348"}, adb->env()));
  // Waiting until the phone port listens keeps the forward from connecting before the monkey is
  // ready.
  ASSERT_TRUE(phone->waitListening(12348, 5s));
  const int pcPort = test::freePort();
  ASSERT_EQ(adb->run({"-s", phone->serial(), "forward", "tcp:" + std::to_string(pcPort), "tcp:12348"}), 0);

  int fd = test::connectLoopback(pcPort, 2s);
  ASSERT_GE(fd, 0);
  // Each command must get exactly the three bytes OK and newline; quit ends the monkey and so the
  // adb shell whose status is checked after.
  for (const std::string command : {"type a\n", "key down KEYCODE_HOME\n", "quit\n"}) {
    ASSERT_TRUE(test::sendAll(fd, command.data(), command.size()));
    char reply[3];
    ASSERT_TRUE(test::recvExact(fd, reply, 3, 3s)) << command;
    EXPECT_EQ(std::string(reply, 3), "OK\n");
  }
  close(fd);
  EXPECT_EQ(monkey.wait(5s), 0);
  // The monkey log holds every command in order, showing the bytes crossed the forward intact.
  EXPECT_EQ(test::readFile(phone->root() + "/data/system/monkey.log"), "type a\nkey down KEYCODE_HOME\nquit\n");

  // Nothing listens there any more: the forward's connection just ends.
  fd = test::connectLoopback(pcPort, 2s);
  ASSERT_GE(fd, 0);
  char byte;
  auto began = std::chrono::steady_clock::now();
  // The host port still accepts, but with no listener on the phone the connection must close:
  // recvExact fails, and well within 2 s rather than at its 3 s limit.
  EXPECT_FALSE(test::recvExact(fd, &byte, 1, 3s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  close(fd);
  // Forwards live in the shared server, so they are removed before later tests run.
  adb->run({"-s", phone->serial(), "forward", "--remove-all"});
}

TEST_F(SimPhoneTest, InstalledPackageIsListedAndLaunched) {
  auto phone = attachedPhone();
  SKIP_WITHOUT_PHONE(phone);
  test::TempDir pc;
  // The package file's content is exactly the line pm list packages is then expected to show.
  ASSERT_TRUE(test::writeFile(pc.file("TavrinApp.apk"), "package:com.mavek.tavrin\n"));
  std::string output;
  ASSERT_EQ(adb->run({"-s", phone->serial(), "install", pc.file("TavrinApp.apk")}, &output), 0) << output;
  EXPECT_NE(output.find("Success"), std::string::npos) << output;
  EXPECT_NE(shell(*phone, {"pm list packages"}).second.find("package:com.mavek.tavrin\n"), std::string::npos);
  auto [status, launched] =
      shell(*phone, {"monkey -p com.mavek.tavrin -c android.intent.category.LAUNCHER 1"});
  EXPECT_EQ(status, 0);
  EXPECT_NE(launched.find("Events injected: 1"), std::string::npos) << launched;
  EXPECT_EQ(test::readFile(phone->root() + "/data/system/launched.list"), "com.mavek.tavrin\n");
}

// This thread in a mount namespace of its own while it lives.
class OwnMounts {
 public:
  // The descriptor of the thread's current mount namespace is kept so the destructor can move the
  // thread back into it.
  OwnMounts() : original_(open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC)) {
    // Making / recursively private after unshare keeps mounts made by the test from propagating to
    // the computer's namespace.
    entered_ = original_ >= 0 && unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    // The errno of whichever step failed becomes the skip reason.
    if (!entered_) error_ = strerror(errno);
  }
  ~OwnMounts() {
    // Returning to the original namespace undoes every mount made inside, since those mounts exist
    // only in the private one.
    if (original_ >= 0) setns(original_, CLONE_NEWNS);
    if (original_ >= 0) close(original_);
  }
  bool ok() const { return entered_; }
  const std::string& error() const { return error_; }

 private:
  int original_;
  bool entered_ = false;
  std::string error_;
};

// X servers of tests in other network namespaces take the same display
// numbers, and replace /tmp/.X11-unix/XN or leave it dead: the phone's
// programs still reach the server they were given.
TEST_F(SimPhoneTest, PhoneReachesItsOwnXServerWhateverTheSharedSocketFolderHolds) {
  // Declared first so it outlives everything below; the bind mount must happen after it and is
  // gone once it is destroyed.
  OwnMounts mounts;
  if (!mounts.ok()) GTEST_SKIP() << "no mount namespace: " << mounts.error();
  // The computer's socket folder as this test and its children see it: a
  // stand-in, so that others' servers are left alone.
  test::TempDir shared;
  ASSERT_EQ(mount(shared.path().c_str(), "/tmp/.X11-unix", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
  // An unusual 333x222 size lets xdpyinfo's output prove which server answered.
  test::Xvfb screen(333, 222);
  ASSERT_TRUE(screen.ok());
  // Another server took the number and ended: its dead socket stands there.
  const std::string path = "/tmp/.X11-unix/X" + screen.display().substr(1);
  unlink(path.c_str());
  // A socket bound and closed without listen leaves the path in place, but connecting to it is
  // refused, as after a server that ended.
  int dead = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte short of sun_path keeps the zeroed address NUL-terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << strerror(errno);
  close(dead);

  auto phone = attachedPhone({.unauthorized = false, .sdk = 22, .abi = "x86_64", .display = screen.display(),
                              .displaySockets = screen.socketDir(), .env = {}, .emulator = {}});
  SKIP_WITHOUT_PHONE(phone);
  auto [status, info] = shell(*phone, {"xdpyinfo"});
  EXPECT_EQ(status, 0) << info;
  // xdpyinfo prints the size as " 333x222 pixels"; finding it means the client reached this test's
  // server.
  EXPECT_NE(info.find(" 333x222 pixels"), std::string::npos) << info;
}

TEST_F(SimPhoneTest, PowerOffEndsWhatDetachedItself) {
  auto phone = attachedPhone();
  SKIP_WITHOUT_PHONE(phone);
  // setsid puts the sleeper in a session of its own, so it escapes the shell's session and process
  // group.
  auto [status, pid] = shell(*phone, {"setsid sleep 30 </dev/null >/dev/null 2>&1 & echo $!"});
  ASSERT_EQ(status, 0);
  // The echoed pid is in the phone's own pid space; hostPid maps it to this computer's pid, and
  // std::stoi stops at the trailing newline.
  const pid_t sleeper = phone->hostPid(pid_t(std::stoi(pid)));
  ASSERT_GT(sleeper, 0);
  ASSERT_TRUE(test::processAlive(sleeper));
  // stop must end every process of the phone, the detached one included.
  phone->stop();
  EXPECT_FALSE(test::processAlive(sleeper));
}

}  // namespace
}  // namespace tavrin
