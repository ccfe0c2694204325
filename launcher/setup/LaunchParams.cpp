#include "launcher/setup/LaunchParams.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "common/DecimalPrefix.h"
#include "common/Ports.h"
#include "common/Singleton.h"
#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/AppService.h"
#include "launcher/setup/ConfigManager.h"
#include "launcher/setup/ResultCodes.h"
#include "launcher/setup/WifiDiscovery.h"

namespace tavrin {
namespace {

void setCommonFields(StartParams& params, const VideoSettings& video) {
  params.videoWidth = video.width;
  params.videoHeight = video.height;
  params.videoPort = VIDEO_PORT;
  params.daemonPort = DAEMON_PORT;
  params.reserved = 0;
}

void setHost(StartParams& params, const std::string& host) {
  snprintf(params.host, sizeof params.host, "%s", host.c_str());
}

}  // namespace

StartParams& launchParams() {
  static StartParams params{};
  return params;
}

void clearLaunchParams() { launchParams() = StartParams{}; }

bool parseDisplayFromDumpsys(const std::string& text, int32_t* width, int32_t* height, int32_t* rotation) {
  // ECMAScript's '.' stops at line ends, so the whole match lies on one line.
  static const std::regex viewport(R"(Viewport:.*orientation=(\d+).*deviceSize=\[(\d+), (\d+)\])");
  std::smatch match;
  if (!std::regex_search(text, match, viewport)) return false;
  // Digits only; an absurdly long number saturates rather than throwing.
  *rotation = parseDecimalPrefix(match.str(1).c_str());
  *width = parseDecimalPrefix(match.str(2).c_str());
  *height = parseDecimalPrefix(match.str(3).c_str());
  return true;
}

bool readDisplayFromAdb(const AdbHelper& adb, int32_t* width, int32_t* height, int32_t* rotation) {
  // The phone the deployment prepared: the first one listed.
  std::vector<std::string> serials;
  if (!adb.listToolDevices(serials) || serials.empty()) return false;
  std::string output;
  if (adb.run({"-s", serials.front(), "shell", "dumpsys", "input"}, output) != 0) return false;
  return parseDisplayFromDumpsys(output, width, height, rotation);
}

int fillUsbLaunchParams(StartParams& params, const AdbHelper& adb, const ConfigManager& config) {
  setCommonFields(params, config.videoSettings());
  setHost(params, "127.0.0.1");
  if (!readDisplayFromAdb(adb, &params.displayWidth, &params.displayHeight, &params.displayRotation))
    return RESULT_PREPARE_FAILED;
  return RESULT_OK;
}

// The settings reader gives -1 for what Config.ini lacks and cannot fail
// otherwise, so RESULT_FAILED does not arise from these forms.
int fillUsbLaunchParams() {
  return fillUsbLaunchParams(launchParams(), Singleton<AdbHelper>::instance(), Singleton<ConfigManager>::instance());
}

WifiSources defaultWifiSources() {
  return {[] { return findPhone(); },
          [](const char* address, int32_t* w, int32_t* h, int32_t* o) { return readDisplayFromApp(address, w, h, o); }};
}

int fillWifiLaunchParams(StartParams& params, const ConfigManager& config, const WifiSources& sources) {
  setCommonFields(params, config.videoSettings());
  const std::string address = sources.findPhone();
  if (address.empty()) return RESULT_NO_WIFI_PHONE;
  setHost(params, address);
  if (!sources.readDisplay(params.host, &params.displayWidth, &params.displayHeight, &params.displayRotation))
    return RESULT_NO_DISPLAY_INFO;
  return RESULT_OK;
}

int fillWifiLaunchParams() {
  return fillWifiLaunchParams(launchParams(), Singleton<ConfigManager>::instance(), defaultWifiSources());
}

}  // namespace tavrin
