/*
 * Checks, installs and opens the companion app by running the adb tool through AdbHelper, then
 * judging each run by its exit code together with a marker string searched in the captured output.
 */
#include "launcher/setup/CompanionApp.h"

#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/HostDirectory.h"

namespace tavrin {

std::string companionPackagePath() { return hostPath("TavrinApp.apk"); }

bool isCompanionInstalled(const AdbHelper& adb) {
  std::string output;
  // A plain substring search, so any listed package whose name contains COMPANION_PACKAGE also
  // counts as installed.
  return adb.run({"shell", "pm", "list", "packages"}, output) == 0 &&
         output.find(COMPANION_PACKAGE) != std::string::npos;
}

bool installCompanion(const AdbHelper& adb, const std::string& packagePath) {
  // An empty path fails at once, before the adb tool is run.
  if (packagePath.empty()) return false;
  // The path is one argument of its own: no quoting needed for blanks.
  std::string output;
  return adb.run({"install", packagePath}, output, AdbHelper::Step::Transfer) == 0 && output.find("Success") != std::string::npos;
}

bool installCompanion(const AdbHelper& adb) { return installCompanion(adb, companionPackagePath()); }

bool openCompanion(const AdbHelper& adb) {
  std::string output;
  return adb.run({"shell", "monkey", "-p", COMPANION_PACKAGE, "-c", "android.intent.category.LAUNCHER", "1"},
                 output) == 0 &&
         output.find("Error") == std::string::npos;
}

}  // namespace tavrin
