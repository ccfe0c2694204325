#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Asks the device console tool (AdbDriver/devcon) about attached USB devices.
// Every question runs the tool once; a tool that cannot run reads as "no".
class DriverProbe {
 public:
  DriverProbe();  // hostPath("AdbDriver/devcon")
  explicit DriverProbe(std::string consolePath) : path_(std::move(consolePath)) {}

  const std::string& consolePath() const { return path_; }

  // A media-transfer (MTP) device is attached.
  bool hasMtpDevice() const;
  // Instance identifiers of attached adb interfaces (USB subclass 0x42), in
  // the tool's order. False when the tool fails or finds nothing to match;
  // true with an empty list is possible.
  bool listAdbInterfaces(std::vector<std::string>& ids) const;
  bool hasAdbInterface() const;
  // The first adb interface is usable: the tool reports its driver running.
  bool isAdbDriverRunning() const;

 private:
  std::string path_;
};

// The instance identifiers a "hwids" listing names: unindented lines that
// begin with "USB\VID", without a trailing CR. False when the listing says no
// device matched or cannot be split into lines.
bool parseInterfaceIds(const std::string& text, std::vector<std::string>& ids);

// Installs the adb driver package (AdbDriver/android_winusb.inf) with the
// driver-install tool (AdbDriver/DIFxCmd). True when the tool exits with 0.
bool installDriver();
bool installDriver(const std::string& toolPath, const std::string& packagePath);

}  // namespace tavrin
