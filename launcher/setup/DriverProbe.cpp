/*
 * Asks the device console tool about USB devices through runTool: each query passes a hardware-ID
 * pattern and looks for a marker in the tool's text. isAdbDriverRunning chains a listing with a
 * status query on the first identifier. installDriver runs the driver-install tool the same way,
 * judging only its exit code.
 */
#include "launcher/setup/DriverProbe.h"

#include "adb/AdbConnection.h"
#include "launcher/setup/HostDirectory.h"
#include "launcher/setup/RunTool.h"

namespace tavrin {

DriverProbe::DriverProbe() : path_(hostPath("AdbDriver/devcon")) {}

bool DriverProbe::hasMtpDevice() const {
  std::string output;
  return runTool(path_, {"hwids", "*USB\\VID*"}, output) == 0 && output.find("MS_COMP_MTP") != std::string::npos;
}

bool parseInterfaceIds(const std::string& text, std::vector<std::string>& ids) {
  // Checked before splitting, so a no-match listing gives false instead of true with an empty
  // list.
  if (text.find("No matching devices found") != std::string::npos) return false;
  std::vector<std::string> lines;
  if (!splitFields(text.c_str(), '\n', lines) || lines.empty()) return false;
  for (const auto& line : lines) {
    // Lines of seven characters or fewer are skipped, as are lines where USB\VID does not start at
    // column 0. A line "USB\VID..." ending in CR is stored without the CR.
    if (line.size() <= 7 || line.compare(0, 7, "USB\\VID") != 0) continue;
    size_t cr = line.rfind('\r');
    // Entries are appended; ids is not cleared first.
    ids.push_back(cr == std::string::npos ? line : line.substr(0, cr));
  }
  return true;
}

bool DriverProbe::listAdbInterfaces(std::vector<std::string>& ids) const {
  std::string output;
  if (runTool(path_, {"hwids", "*SubClass_42*"}, output) != 0) return false;
  return parseInterfaceIds(output, ids);
}

bool DriverProbe::hasAdbInterface() const {
  std::vector<std::string> ids;
  return listAdbInterfaces(ids) && !ids.empty();
}

bool DriverProbe::isAdbDriverRunning() const {
  std::vector<std::string> ids;
  if (!listAdbInterfaces(ids) || ids.empty()) return false;
  std::string output;
  // Only the first listed identifier is queried, so a second phone's interface is never checked.
  return runTool(path_, {"status", "@" + ids.front()}, output) == 0 &&
         output.find("Driver is running") != std::string::npos;
}

bool installDriver() {
  return installDriver(hostPath("AdbDriver/DIFxCmd"), hostPath("AdbDriver/android_winusb.inf"));
}

bool installDriver(const std::string& toolPath, const std::string& packagePath) {
  // Empty paths fail before any tool runs.
  if (toolPath.empty() || packagePath.empty()) return false;
  std::string output;
  return runTool(toolPath, {"/i", packagePath}, output) == 0;
}

}  // namespace tavrin
