#include "launcher/setup/LaunchParams.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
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

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a run of digits starting at `at`; `at` itself when there is none.
size_t digitsEnd(std::string_view line, size_t at) {
  while (at < line.size() && isDigit(line[at])) ++at;
  return at;
}

struct SizeMatch {
  size_t start;
  std::string_view width, height;
};

// The last "deviceSize=[W, H]" in `line` at or after `from`.
std::optional<SizeMatch> lastDeviceSize(std::string_view line, size_t from) {
  static constexpr std::string_view KEY = "deviceSize=[";
  std::optional<SizeMatch> found;
  for (size_t at = line.find(KEY, from); at != std::string_view::npos; at = line.find(KEY, at + 1)) {
    size_t w = at + KEY.size(), wEnd = digitsEnd(line, w);
    if (wEnd == w || line.substr(wEnd, 2) != ", ") continue;
    size_t h = wEnd + 2, hEnd = digitsEnd(line, h);
    if (hEnd == h || hEnd >= line.size() || line[hEnd] != ']') continue;
    found = SizeMatch{at, line.substr(w, wEnd - w), line.substr(h, hEnd - h)};
  }
  return found;
}

// The line "Viewport: ... orientation=R ... deviceSize=[W, H]"; where a part
// repeats, the last orientation before the last size counts.
bool parseViewportLine(std::string_view line, int32_t* width, int32_t* height, int32_t* rotation) {
  static constexpr std::string_view KEY = "orientation=";
  size_t viewport = line.find("Viewport:");
  if (viewport == std::string_view::npos) return false;
  size_t from = viewport + 9;
  std::optional<SizeMatch> size = lastDeviceSize(line, from);
  if (!size) return false;
  std::string_view orientation;
  for (size_t at = line.find(KEY, from); at != std::string_view::npos && at < size->start;
       at = line.find(KEY, at + 1)) {
    size_t d = at + KEY.size(), dEnd = digitsEnd(line, d);
    if (dEnd > d && dEnd <= size->start) orientation = line.substr(d, dEnd - d);
  }
  if (orientation.empty()) return false;
  // Digits only; an absurdly long number saturates rather than throwing.
  *rotation = parseDecimalPrefix(std::string(orientation).c_str());
  *width = parseDecimalPrefix(std::string(size->width).c_str());
  *height = parseDecimalPrefix(std::string(size->height).c_str());
  return true;
}

}  // namespace

bool parseDisplayFromDumpsys(const std::string& text, int32_t* width, int32_t* height, int32_t* rotation) {
  // Line by line with plain searches: a tool's line may be very long, and a
  // backtracking pattern would recurse once per character of it. CR ends a
  // line as LF does.
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    if (parseViewportLine(line, width, height, rotation)) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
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
