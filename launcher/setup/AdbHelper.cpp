#include "launcher/setup/AdbHelper.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>

#include "adb/AdbConnection.h"
#include "launcher/setup/HostDirectory.h"
#include "launcher/setup/PhoneChoice.h"
#include "launcher/setup/RunTool.h"
#include "platform/WholeFile.h"

namespace tavrin {

AdbHelper::AdbHelper() : path_(hostPath("adbtool/adb")) {}

int AdbHelper::run(const std::vector<std::string>& args, std::string& output, Step step) const {
  ToolLimits limits;
  limits.deadline = step == Step::Transfer ? times_.transfer : times_.query;
  return runTool(path_, withChosenPhone(args), output, limits);
}

bool parseToolDevices(const std::string& text, std::vector<std::string>& serials) {
  std::vector<std::string> lines;
  if (!splitFields(text.c_str(), '\n', lines)) return false;
  for (const auto& line : lines) {
    if (line.size() <= 1) continue;
    std::vector<std::string> fields;
    if (!splitFields(line.c_str(), '\t', fields) || fields.size() < 2) continue;
    // Windows builds of adb end the line in CR LF, Linux builds in LF alone.
    if (fields[1] != "device" && fields[1] != "device\r") continue;
    if (fields[0].find("emulator") != std::string::npos) continue;
    serials.push_back(fields[0]);
  }
  return true;
}

bool showsFailedDaemonStart(const std::string& text) {
  return text.find("* failed to start daemon") != std::string::npos;
}

bool AdbHelper::listToolDevices(std::vector<std::string>& serials) const {
  std::string output;
  if (run({"devices"}, output) != 0) return false;
  if (!parseToolDevices(output, serials)) return false;
  narrowToChosenPhone(serials);
  return true;
}

std::string AdbHelper::toolDevicesText() const {
  std::string output;
  run({"devices"}, output);
  return output;
}

bool AdbHelper::startServer() const {
  std::string output;
  if (run({"start-server"}, output) != 0) return false;
  return output.empty() || output.find("successfully") != std::string::npos;
}

bool AdbHelper::push(const std::string& serial, const std::string& pcFile, const std::string& phonePath) const {
  std::string output;
  return run({"-s", serial, "push", pcFile, phonePath}, output, Step::Transfer) == 0;
}

bool AdbHelper::forward(const std::string& serial, int pcPort, int phonePort) const {
  std::string output;
  return run({"-s", serial, "forward", "tcp:" + std::to_string(pcPort), "tcp:" + std::to_string(phonePort)},
             output) == 0;
}

bool AdbHelper::hasToolDevice() const {
  std::vector<std::string> serials;
  return listToolDevices(serials) && !serials.empty();
}

bool AdbHelper::isUnauthorized() const {
  std::string text = toolDevicesText();
  return !text.empty() && text.find("unauthorized") != std::string::npos;
}

bool AdbHelper::daemonFailedToStart() const {
  std::string text = toolDevicesText();
  return !text.empty() && showsFailedDaemonStart(text);
}

bool AdbHelper::hostServicesKnown() const {
  std::string output;
  run({"shell", "ls", "/data/local/tmp"}, output);
  return output.find("unknown host service") == std::string::npos;
}

pid_t AdbHelper::findPortOwner() const { return tavrin::findPortOwner(adbServerPort()); }

std::string AdbHelper::otherPortHolder() const {
  pid_t owner = findPortOwner();
  if (owner <= 0 || owner == getpid()) return {};
  std::string name = programName(owner);
  if (name == "adb") return {};
  return name.empty() ? "process " + std::to_string(owner) : name;
}

bool AdbHelper::repairServer(std::string* holder) const {
  return tavrin::repairServer(*this, adbServerPort(), holder);
}

namespace {

// Parent process id from /proc/<pid>/stat; 0 when unknown.
pid_t parentOf(pid_t pid) {
  std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  size_t close = stat.rfind(')');  // the name may itself hold blanks and parentheses
  if (close == std::string::npos) return 0;
  char state = 0;
  int parent = 0;
  if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
  return parent;
}

std::string executablePath(pid_t pid) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

}  // namespace

std::string programName(pid_t pid) {
  std::string path = executablePath(pid);
  return path.substr(path.rfind('/') + 1);
}

bool repairServer(const AdbHelper& adb, uint16_t port, std::string* holder) {
  pid_t owner = findPortOwner(port);
  if (owner <= 0 || owner == getpid()) return false;

  // Another server of the user's (a web server, a proxy) may hold the port:
  // only an adb is ours to end.
  std::string name = programName(owner);
  if (name != "adb") {
    if (holder) *holder = name.empty() ? "process " + std::to_string(owner) : name;
    return false;
  }

  // The owner is spared when its parent looks like this very program. A base
  // name never holds a '/' and a full path always does, so on Linux, as on
  // the platform this check comes from, the owner is in practice always ended.
  if (pid_t parent = parentOf(owner); parent > 0) {
    std::string parentPath = executablePath(parent);
    std::string parentName = parentPath.substr(parentPath.rfind('/') + 1);
    std::string ownPath = executablePath(getpid());
    if (!parentName.empty() && parentName == ownPath) return false;
  }

  if (kill(owner, SIGKILL) != 0) return false;
  // The port is free once the kernel has closed the owner's files, a moment
  // after the signal; starting the server before that would fail again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (findPortOwner(port) == owner && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return adb.startServer();
}

}  // namespace tavrin
