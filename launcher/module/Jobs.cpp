/*
 * Job bodies that run on a worker thread, all built on the process-wide AdbHelper singleton.
 * checkEnvironment and prepareLaunch choose the USB or Wi-Fi path by mode. The USB preparation
 * deploys to the phone through a DeploySession, then fills the launch parameters that launchClient
 * hands to the client. When a program other than adb holds the adb server port, its name goes to
 * stderr.
 */
#include "launcher/module/Jobs.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/Singleton.h"
#include "adb/AdbConnection.h"
#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/ClientLauncher.h"
#include "launcher/setup/CompanionApp.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/DeploySession.h"
#include "launcher/setup/DriverProbe.h"
#include "launcher/setup/LaunchParams.h"
#include "launcher/setup/PhoneResources.h"
#include "launcher/setup/ResultCodes.h"
#include "launcher/setup/UsbCheck.h"
#include "launcher/setup/WifiDiscovery.h"

namespace tavrin {
namespace {

constexpr int RECHECKS_AFTER_SESSION = 5;
constexpr std::chrono::milliseconds RECHECK_PAUSE{100};

AdbHelper& adb() { return Singleton<AdbHelper>::instance(); }

// The code's advice speaks of "another program"; the user is told which.
void tellPortHolder(const std::string& holder) {
  // An empty name, meaning an adb, nobody, or a process that cannot be seen, prints nothing.
  if (!holder.empty())
    fprintf(stderr, "tavrin: the adb port %u is held by \"%s\", which is not an adb; end it or free the port\n",
            unsigned(adbServerPort()), holder.c_str());
}

int prepareUsb() {
  DeploySession session(adb(), embeddedPrograms());
  // Stops at the first failing step; the launch parameters are filled only after the phone has
  // been prepared.
  if (int result = prepareUsbPhone(session, Singleton<ConfigManager>::instance()); result != RESULT_OK) return result;
  return fillUsbLaunchParams();
}

}  // namespace

bool parseJobMode(const std::string& text, int* mode) {
  if (text == "usb") {
    *mode = MODE_USB;
  } else if (text == "wifi") {
    *mode = MODE_WIFI;
  } else {
    return false;
  }
  return true;
}

int checkEnvironment(int mode) {
  if (mode == MODE_WIFI) return checkWifi();
  int result = checkUsb(adb());
  // Only the USB check reports the port holder; the Wi-Fi check never reaches this line.
  if (result == RESULT_ADB_SERVER_FAILED) tellPortHolder(adb().otherPortHolder());
  return result;
}

int prepareLaunch(int mode) {
  clearLaunchParams();
  if (mode == MODE_WIFI) return prepareWifiPhone();
  int result = checkUsb(adb());
  if (result == RESULT_ADB_SERVER_FAILED) {
    std::string holder;
    // A successful repair goes straight to preparation without running the check again.
    if (!adb().repairServer(&holder)) {
      tellPortHolder(holder);
      return result;
    }
    return prepareUsb();
  }
  return result == RESULT_OK ? prepareUsb() : result;
}

int launchClient(int mode) {
  // 0 also when the client never started or never showed its window: only a
  // session that ended badly says something about the phone.
  if (startClient(launchParams()) == 0) return RESULT_OK;
  int result = RESULT_OK;
  for (int i = 0; i < RECHECKS_AFTER_SESSION; ++i) {
    // Sleeps only between checks: five checks with four 100 ms pauses, and only the fifth check's
    // code is returned.
    if (i > 0) std::this_thread::sleep_for(RECHECK_PAUSE);
    result = checkEnvironment(mode);
  }
  return result;
}

int installApp() { return installCompanion(adb()) ? RESULT_OK : RESULT_FAILED; }
int openApp() { return openCompanion(adb()) ? RESULT_OK : RESULT_FAILED; }
int installUsbDriver() { return installDriver() ? RESULT_OK : RESULT_FAILED; }
int enableWifi() {
  DeploySession session(adb(), embeddedPrograms());
  return enableWifiAccess(session);
}
int disableWifi() {
  DeploySession session(adb(), embeddedPrograms());
  return disableWifiAccess(session);
}
std::string findPhoneAddress() { return findPhone(); }

}  // namespace tavrin
