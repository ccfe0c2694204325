#pragma once

// Makes a phone attached over USB ready to be mirrored: the system's ports
// forwarded to it, the phone programs copied into its temporary folder, the
// phone daemon started and told to start the capture server and the input
// daemon.
//
// One DeploySession per preparation, on one worker thread; nothing is locked.
// The phone prepared is the first serial of the adb server's list, and every
// adb command names it, so a second phone attached never takes part.

#include <functional>
#include <string>
#include <vector>

#include "adb/AdbConnection.h"
#include "launcher/setup/PhoneResources.h"
#include "common/Text.h"

namespace tavrin {

class AdbHelper;
class ConfigManager;

// Ports forwarded to the phone, PC port = phone port, in this order.
constexpr int FORWARDED_PORTS[] = {2539, 12347, 2541, 9091, 9191};

constexpr const char* UNSUPPORTED_VERSION_TEXT = N_("This phone's Android version is not supported yet.");
constexpr const char* MESSAGE_CAPTION = "Tavrin";

// How the user is told something: caption, text (a message box by default).
using UserMessage = std::function<void(const std::string&, const std::string&)>;

class DeploySession {
 public:
  DeploySession(const AdbHelper& adb, const ResourceSource& programs, UserMessage message);
  // With the platform message box.
  DeploySession(const AdbHelper& adb, const ResourceSource& programs);

  // RESULT_OK; RESULT_NO_DEVICE when the adb tool lists no phone;
  // RESULT_PREPARE_FAILED when listing or a forward fails.
  int forwardPorts();
  // RESULT_OK; RESULT_DEPLOY_NOT_STARTED when the adb server cannot be
  // started, reached or lists no usable phone; RESULT_DEPLOY_FAILED for an
  // unsupported Android version (after telling the user) or a failed copy.
  int deployPrograms();
  // Writes resource `number` to a new temporary file ("TAVRIN" prefix, kept),
  // pushes it to `phonePath` on the first phone and makes it executable.
  bool copyResource(int number, const std::string& phonePath);
  // Runs the phone daemon through the adb shell; true when it announced
  // itself with "TOKEN-SUCCESS".
  bool startPhoneDaemon();
  // Runs `command` (shell words) on the phone being prepared; true when the
  // tool succeeded and the output holds "TOKEN-SUCCESS". The output in
  // `output` when given.
  bool runOnPhone(const std::vector<std::string>& command, std::string* output = nullptr);

  // Whether deployPrograms succeeded.
  bool ready() const { return ready_; }
  // From the adb server, in its order; the first is the phone prepared.
  const std::vector<std::string>& serials() const { return serials_; }
  const std::vector<std::string>& temporaryFiles() const { return temporaryFiles_; }

 private:
  // The SDK level the phone reports, -1 when it cannot be read.
  int readSdkLevel();
  // The phone's processor, from "getprop ro.product.cpu.abi".
  PhoneAbi readAbi();

  bool ready_ = false;
  AdbConnection connection_;
  const AdbHelper* adb_;
  const ResourceSource& programs_;
  UserMessage message_;
  std::vector<std::string> serials_;
  std::vector<std::string> temporaryFiles_;
};

// Tells the phone daemon at `address`:9191 to (re)start the capture server
// with the configured video settings and the input daemon on 12347.
// RESULT_OK; RESULT_DAEMON_NO_ANSWER when it does not answer a ping;
// RESULT_DAEMON_SETUP_FAILED when a start fails. Missing settings are sent
// as -1.
int configurePhoneDaemon(const char* address, const ConfigManager& config);
// With the process-wide settings; RESULT_FAILED when they cannot be read.
int configurePhoneDaemon(const char* address);

// Starts the phone daemon twice, each time after 100 ms; the second
// attempt's outcome counts (it finds the first one running when that one
// came up).
bool startPhoneDaemonTwice(DeploySession& session);

// The USB preparation up to the launch parameters: forwards, programs, the
// daemon started (two attempts 100 ms apart; the second decides), the daemon
// configured through the forward. The first failing step's code.
int prepareUsbPhone(DeploySession& session, const ConfigManager& config);

// Wi-Fi access, turned on with the phone on the cable: the phone programs
// copied, those already running ended, then the phone daemon and the
// companion service started listening on every address of the phone (the
// programs the daemon starts inherit that). They stay reachable from the
// phone's network until the phone restarts or disableWifiAccess runs.
// RESULT_OK; deployPrograms' codes; RESULT_DAEMON_NOT_STARTED when the
// daemon or the companion did not start.
int enableWifiAccess(DeploySession& session);
// Ends the phone programs, wherever they listen; the next USB preparation
// starts them on loopback again. RESULT_OK; deployPrograms' codes.
int disableWifiAccess(DeploySession& session);

}  // namespace tavrin
