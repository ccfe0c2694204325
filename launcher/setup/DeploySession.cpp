/*
 * Prepares a phone for mirroring. forwardPorts and deployPrograms come first, then the daemon is
 * started through the adb shell and configured over its port. deployPrograms fills serials_, and
 * readAbi, readSdkLevel and copyResource all read its first entry. So they need it filled, and
 * deployPrograms calls the probes only after its empty check. The free functions chain these steps
 * and return the first failing result code.
 */
#include "launcher/setup/DeploySession.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/protocol/DaemonProtocol.h"
#include "common/DecimalPrefix.h"
#include "common/Ports.h"
#include "common/Singleton.h"
#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/DaemonClient.h"
#include "launcher/setup/PhoneChoice.h"
#include "launcher/setup/ResultCodes.h"
#include "platform/messagebox/MessageBox.h"
#include "platform/net/ListenAddress.h"

namespace tavrin {

namespace {

constexpr size_t SDK_BUFFER_SIZE = 128;
constexpr auto DAEMON_START_PAUSE = std::chrono::milliseconds(100);

// An unset or empty TMPDIR falls back to /tmp.
std::string temporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// A new file of our own in the temporary folder holding `bytes`; its path,
// or empty when it could not be written whole.
std::string writeTemporaryFile(std::span<const uint8_t> bytes) {
  std::string path = temporaryDirectory() + "/TAVRINXXXXXX";
  // mkostemp replaces the six X characters in place, so path then names the created file.
  // O_CLOEXEC keeps the descriptor out of the programs this process later starts.
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return {};
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. A short write goes on from done. A zero or failed write
    // ends the loop, and the size check below then fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // A failed close also counts as failure. The partial file is removed, so an incomplete program
  // is never pushed.
  bool ok = close(fd) == 0 && done == bytes.size();
  if (!ok) {
    unlink(path.c_str());
    return {};
  }
  return path;
}

}  // namespace

DeploySession::DeploySession(const AdbHelper& adb, const ResourceSource& programs, UserMessage message)
    : adb_(&adb), programs_(programs), message_(std::move(message)) {}

DeploySession::DeploySession(const AdbHelper& adb, const ResourceSource& programs)
    : DeploySession(adb, programs, [](const std::string& caption, const std::string& text) {
        showMessageBox(caption, text, MessageIcon::Information);
      }) {}

int DeploySession::forwardPorts() {
  std::vector<std::string> toolSerials;
  // Every port is forwarded to the first serial the tool lists. The first failing forward stops
  // the rest, and the forwards already made are left in place.
  if (!adb_->listToolDevices(toolSerials)) return RESULT_PREPARE_FAILED;
  if (toolSerials.empty()) return RESULT_NO_DEVICE;
  for (int port : FORWARDED_PORTS)
    if (!adb_->forward(toolSerials.front(), port, port)) return RESULT_PREPARE_FAILED;
  return RESULT_OK;
}

int DeploySession::readSdkLevel() {
  char level[SDK_BUFFER_SIZE] = {};
  AdbConnection shell;
  if (!shell.runShellLauncher(serials_.front().c_str(), "getprop ro.build.version.sdk", level, sizeof level))
    return -1;
  return parseDecimalPrefix(level);
}

PhoneAbi DeploySession::readAbi() {
  char abi[SDK_BUFFER_SIZE] = {};
  AdbConnection shell;
  if (!shell.runShellLauncher(serials_.front().c_str(), "getprop ro.product.cpu.abi", abi, sizeof abi))
    return PhoneAbi::Unsupported;
  return phoneAbiFromProperty(abi);
}

int DeploySession::deployPrograms() {
  // Cleared first, so a failed rerun does not keep an earlier success.
  ready_ = false;
  std::string output;
  // Each step runs only if the one before it succeeded. The server connection is needed only for
  // the listing, so it is closed on both paths.
  if (adb_->run({"start-server"}, output) != 0 || !startNetworking() ||
      !connection_.connect(adbServerPort(), "127.0.0.1") || !connection_.listDevices(serials_)) {
    connection_.close();
    return RESULT_DEPLOY_NOT_STARTED;
  }
  connection_.close();
  // The list is narrowed before its first entry is taken as the phone to prepare.
  narrowToChosenPhone(serials_);
  // A phone listed only as unauthorized or offline gives no serial: there is
  // nothing to deploy to, whatever its Android version.
  if (serials_.empty()) return RESULT_DEPLOY_NOT_STARTED;
  const std::string& serial = serials_.front();

  AdbConnection shell;
  shell.runShellLauncher(serial.c_str(), (std::string("mkdir ") + PHONE_TMP_DIR).c_str());

  // Whatever the probes read, -1 or Unsupported included, goes to phoneProgramsFor. Only an empty
  // result leads to the unsupported-version message.
  const std::optional<PhoneProgramSet> programs = phoneProgramsFor(readAbi(), readSdkLevel());
  if (!programs) {
    message_(MESSAGE_CAPTION, tr(UNSUPPORTED_VERSION_TEXT));
    return RESULT_DEPLOY_FAILED;
  }
  // Copying stops at the first failure, and programs already pushed stay on the phone.
  if (!copyResource(programs->mirror, PHONE_MIRROR_PATH) ||
      !copyResource(programs->input, PHONE_INPUT_PATH) ||
      !copyResource(programs->daemon, PHONE_DAEMON_PATH) ||
      !copyResource(programs->companion, PHONE_COMPANION_PATH))
    return RESULT_DEPLOY_FAILED;
  // Only the mirror and input programs are checked for on the phone after the copies.
  AdbConnection probe;
  if (!probe.fileExistsConnected(serial.c_str(), PHONE_MIRROR_PATH) ||
      !probe.fileExistsConnected(serial.c_str(), PHONE_INPUT_PATH))
    return RESULT_DEPLOY_FAILED;
  ready_ = true;
  return RESULT_OK;
}

bool DeploySession::copyResource(int number, const std::string& phonePath) {
  // Guards calls made before deployPrograms has filled serials_.
  if (!adb_ || serials_.empty()) return false;
  std::span<const uint8_t> bytes = programs_.find(number);
  if (bytes.empty()) return false;
  std::string file = writeTemporaryFile(bytes);
  if (file.empty()) return false;
  // Recorded before the push, so a file whose push fails is still listed in temporaryFiles().
  temporaryFiles_.push_back(file);
  const std::string& serial = serials_.front();
  if (!adb_->push(serial, file, phonePath)) return false;
  std::string output;
  return adb_->run({"-s", serial, "shell", "chmod", "755", phonePath}, output) == 0;
}

bool DeploySession::startPhoneDaemon() { return runOnPhone({PHONE_DAEMON_PATH, std::to_string(PHONE_DAEMON_PORT)}); }

bool DeploySession::runOnPhone(const std::vector<std::string>& command, std::string* output) {
  // Named for the phone being prepared: with a second phone attached the adb
  // tool would refuse a command that names none.
  std::vector<std::string> args;
  if (!serials_.empty()) args = {"-s", serials_.front()};
  args.push_back("shell");
  args.insert(args.end(), command.begin(), command.end());
  std::string text;
  // A nonzero exit fails even when the token was printed. The text is handed back in either case.
  const bool ran = adb_->run(args, text) == 0;
  if (output) *output = text;
  return ran && text.find("TOKEN-SUCCESS") != std::string::npos;
}

int enableWifiAccess(DeploySession& session) {
  if (int result = session.deployPrograms(); result != RESULT_OK) return result;
  // Programs running for USB listen on loopback, and a second daemon would
  // only find the first one's lock: end them, then start anew for the network.
  std::string output;
  // The stop's own result is not used; the two starts below decide the outcome.
  session.runOnPhone({PHONE_COMPANION_PATH, "--stop"}, &output);
  // Placed as the first shell word, NAME=any sets that variable for this one command only.
  const std::string everyAddress = std::string(LISTEN_ADDRESS_VARIABLE) + "=any";
  // The companion is started only after the daemon started.
  if (!session.runOnPhone({everyAddress, PHONE_DAEMON_PATH, std::to_string(PHONE_DAEMON_PORT)}) ||
      !session.runOnPhone({everyAddress, PHONE_COMPANION_PATH}))
    return RESULT_DAEMON_NOT_STARTED;
  return RESULT_OK;
}

int disableWifiAccess(DeploySession& session) {
  // The companion copied first: it is the program that ends the others.
  if (int result = session.deployPrograms(); result != RESULT_OK) return result;
  // The stop's result is ignored, so the result is RESULT_OK whenever deployment succeeded.
  session.runOnPhone({PHONE_COMPANION_PATH, "--stop"});
  return RESULT_OK;
}

namespace {

int configureWith(const char* address, const VideoSettings& video) {
  auto mirror = mirrorCommandData(video.width, video.height, video.bitRate);
  // The input daemon is told to use DAEMON_PORT, while every command goes to the daemon on
  // PHONE_DAEMON_PORT.
  auto input = inputCommandData(DAEMON_PORT);
  if (!sendDaemonCommand(address, PHONE_DAEMON_PORT, DAEMON_CMD_PING)) return RESULT_DAEMON_NO_ANSWER;
  // STOP_INPUT is sent only when STOP_MIRROR succeeded. Failures of either are ignored, so a
  // daemon with nothing running still goes on to the starts.
  if (sendDaemonCommand(address, PHONE_DAEMON_PORT, DAEMON_CMD_STOP_MIRROR))
    sendDaemonCommand(address, PHONE_DAEMON_PORT, DAEMON_CMD_STOP_INPUT);
  if (!sendDaemonCommand(address, PHONE_DAEMON_PORT, DAEMON_CMD_START_MIRROR, mirror.data(), mirror.size()) ||
      !sendDaemonCommand(address, PHONE_DAEMON_PORT, DAEMON_CMD_START_INPUT, input.data(), input.size()))
    return RESULT_DAEMON_SETUP_FAILED;
  stopNetworking();
  return RESULT_OK;
}

}  // namespace

int configurePhoneDaemon(const char* address, const ConfigManager& config) {
  if (!startNetworking()) return RESULT_DAEMON_SETUP_FAILED;
  return configureWith(address, config.videoSettings());
}

int configurePhoneDaemon(const char* address) {
  if (!startNetworking()) return RESULT_DAEMON_SETUP_FAILED;
  VideoSettings video;
  if (!readVideoSettings(&video)) return RESULT_FAILED;
  return configureWith(address, video);
}

bool startPhoneDaemonTwice(DeploySession& session) {
  bool started = false;
  // Both attempts always run, even after a first success, and only the last result is returned.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::this_thread::sleep_for(DAEMON_START_PAUSE);
    started = session.startPhoneDaemon();
  }
  return started;
}

int prepareUsbPhone(DeploySession& session, const ConfigManager& config) {
  if (int result = session.forwardPorts(); result != RESULT_OK) return result;
  if (int result = session.deployPrograms(); result != RESULT_OK) return result;
  if (!startPhoneDaemonTwice(session)) return RESULT_DAEMON_NOT_STARTED;
  // The daemon is reached on loopback through the forward that forwardPorts set up.
  return configurePhoneDaemon("127.0.0.1", config);
}

}  // namespace tavrin
