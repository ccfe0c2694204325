#pragma once

// The launch parameters: what the preparation learns about the phone and
// what the client is started with. One process-wide record; a preparation
// zeroes and refills it, a launch reads the last one filled. The script runs
// preparation and launch one after the other, so the record has no lock.

#include <cstdint>
#include <functional>
#include <string>

#include "common/StartParams.h"

namespace tavrin {

class AdbHelper;
class ConfigManager;

StartParams& launchParams();
void clearLaunchParams();

// The first "Viewport:" line of "dumpsys input" with its orientation and
// device size, all on that one line. False when there is none.
bool parseDisplayFromDumpsys(const std::string& text, int32_t* width, int32_t* height, int32_t* rotation);

// "-s SERIAL shell dumpsys input" on the first phone the adb tool lists,
// parsed as above. False when no phone is listed, the tool fails or the
// output holds no viewport.
bool readDisplayFromAdb(const AdbHelper& adb, int32_t* width, int32_t* height, int32_t* rotation);

// Video size and ports, host 127.0.0.1, display from adb. RESULT_OK or
// RESULT_PREPARE_FAILED (no display); sizes Config.ini lacks are -1.
int fillUsbLaunchParams(StartParams& params, const AdbHelper& adb, const ConfigManager& config);
// With the process-wide helper, settings and record.
int fillUsbLaunchParams();

// How the Wi-Fi preparation finds the phone and asks it for its display.
struct WifiSources {
  std::function<std::string()> findPhone;
  std::function<bool(const char* address, int32_t* width, int32_t* height, int32_t* orientation)> readDisplay;
};
// Discovery and the companion app's service, as shipped.
WifiSources defaultWifiSources();

// Video size and ports, then the phone's address from discovery as host and
// the display from the companion app there. RESULT_OK, RESULT_NO_WIFI_PHONE
// or RESULT_NO_DISPLAY_INFO.
int fillWifiLaunchParams(StartParams& params, const ConfigManager& config, const WifiSources& sources);
int fillWifiLaunchParams();

}  // namespace tavrin
