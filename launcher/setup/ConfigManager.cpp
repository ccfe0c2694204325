#include "launcher/setup/ConfigManager.h"

#include <sys/stat.h>

#include "common/Singleton.h"
#include "launcher/setup/HostDirectory.h"
#include "launcher/setup/VideoOverrides.h"
#include "platform/IniFile.h"
#include "platform/UserDirs.h"

namespace tavrin {

std::string configFilePath() {
  // The whole file replaces the shipped one; keys are not merged, so what
  // the user wrote is all that counts.
  std::string own = userConfigDir() + "/Config.ini";
  struct stat st {};
  if (stat(own.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return own;
  return hostPath("Config.ini");
}

VideoSettings ConfigManager::videoSettings() const {
  // One path for the three keys, so they come from one file.
  const std::string file = path();
  VideoSettings s;
  s.width = iniReadInt(file, "DEFAULT", "DefaultVideoWidth", -1);
  s.height = iniReadInt(file, "DEFAULT", "DefaultVideoHeight", -1);
  s.bitRate = iniReadInt(file, "DEFAULT", "DefaultVideoBitrate", -1);
  return applyVideoOverrides(s);
}

bool readVideoSettings(VideoSettings* out) {
  if (!out) return false;
  *out = Singleton<ConfigManager>::instance().videoSettings();
  return true;
}

}  // namespace tavrin
