#pragma once

// The companion app on the phone: whether it is installed, installing it
// from the package file beside the host, and bringing it to the front. Each
// runs the adb tool once without naming a serial, so it acts on the only
// phone attached; with two attached the tool refuses and the operation fails.

#include <string>

namespace tavrin {

class AdbHelper;

constexpr const char* COMPANION_PACKAGE = "com.mavek.tavrin";

// hostPath("TavrinApp.apk").
std::string companionPackagePath();

// "shell pm list packages": exit code 0 and the package named in the output.
bool isCompanionInstalled(const AdbHelper& adb);
// "install PATH": exit code 0 and "Success" in the output. The exit code
// alone says little: adb install ends with 0 when the phone's package
// manager reports a failure the old way (text only).
bool installCompanion(const AdbHelper& adb, const std::string& packagePath);
bool installCompanion(const AdbHelper& adb);
// One launcher intent through the phone's monkey tool: exit code 0 and no
// "Error" in the output.
bool openCompanion(const AdbHelper& adb);

}  // namespace tavrin
