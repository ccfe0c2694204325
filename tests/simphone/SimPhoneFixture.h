#pragma once

// Test support around the real adb server and the simulated phone.
//
//   test::AdbServer adb;                    // private port, HOME, ADB_EMU=0
//   test::SimulatedPhone phone({.sdk = 22});
//   if (!phone.ok()) GTEST_SKIP() << phone.skipReason();
//   ASSERT_TRUE(phone.attach(adb));         // adb connect, state "device"
//   adb.run({"-s", phone.serial(), "shell", "ls"}, &text);

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tavrin::test {

// The adb package's server on a free port with a private HOME (so it leaves
// ~/.android alone) and no emulator scan; stopped and waited for at the end.
// Makes the test process a child subreaper, so the detached server stays its
// child.
class AdbServer {
 public:
  AdbServer();
  ~AdbServer();
  AdbServer(const AdbServer&) = delete;
  AdbServer& operator=(const AdbServer&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  // The variables every adb tool run against this server needs.
  std::map<std::string, std::string> env() const;
  // Runs the adb tool with `args` against this server.
  std::optional<int> run(const std::vector<std::string>& args, std::string* output = nullptr,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // "adb devices" state of a serial ("device", "unauthorized", ...), empty when not listed.
  std::string state(const std::string& serial) const;
  void stop();

 private:
  TempDir home_;
  int port_ = 0;
  pid_t pid_ = 0;
  std::string error_;
};

// A simulated phone (tests/simphone) in network and process namespaces of its own,
// joined to this computer by a veth pair with addresses of the test's own.
// Needs root; when no namespace can be made, ok() is false and skipReason()
// says why.
class SimulatedPhone {
 public:
  struct Options {
    bool unauthorized = false;
    int sdk = 22;
    std::string abi = "x86_64";
    std::string display;                 // X display for the input daemon, e.g. ":7"
    std::string displaySockets;          // the folder of its socket (Xvfb::socketDir())
    std::vector<std::string> env;        // more NAME=VALUE for the phone's shell
    std::string emulator;                // runs arm64 programs on an "arm64-v8a" phone
  };
  SimulatedPhone() : SimulatedPhone(Options{}) {}
  explicit SimulatedPhone(const Options& options);
  ~SimulatedPhone();
  SimulatedPhone(const SimulatedPhone&) = delete;
  SimulatedPhone& operator=(const SimulatedPhone&) = delete;

  bool ok() const { return ok_; }
  const std::string& skipReason() const { return skipReason_; }
  // "ADDRESS:5555", the serial the adb server gives it.
  const std::string& serial() const { return serial_; }
  const std::string& address() const { return address_; }
  // The phone's network namespace ("ip netns" name).
  const std::string& netns() const { return netns_; }
  // The phone's "/" and "/data/local/tmp" on this computer.
  const std::string& root() const { return root_; }
  std::string sandbox() const { return root_ + "/data/local/tmp"; }
  // The phone program on this computer; the phone's own process ids are
  // those of its process namespace: hostPid() translates, 0 when none.
  pid_t pid() const { return phonePid_; }
  pid_t hostPid(pid_t phonePid) const;

  // "adb connect", then waits until the server lists the phone in `state`.
  bool attach(const AdbServer& adb, const std::string& state = "device");
  // A pulled cable: "adb disconnect", then waits until the server no longer
  // lists the phone; its forwards go with it.
  bool detach(const AdbServer& adb);
  // Ends every program running on the phone but the phone itself (a phone
  // that slept or lost its cable ends them); returns how many were ended.
  int endPrograms();
  // True when something listens on `port` inside the phone.
  bool listening(int port);
  bool waitListening(int port, std::chrono::milliseconds timeout);
  // Powers the phone off: everything running on it ends.
  void stop();

 private:
  TempDir dir_;
  std::string root_;
  std::string netns_;
  std::string hostLink_;
  std::string address_;
  std::string serial_;
  ChildProcess phone_;  // unshare, parent of the phone program
  pid_t phonePid_ = 0;
  bool ok_ = false;
  std::string skipReason_;
};

}  // namespace tavrin::test
