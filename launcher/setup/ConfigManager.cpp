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

ConfigManager::ConfigManager() : path_(configFilePath()) {}

VideoSettings ConfigManager::videoSettings() const {
  VideoSettings s;
  s.width = iniReadInt(path_, "DEFAULT", "DefaultVideoWidth", -1);
  s.height = iniReadInt(path_, "DEFAULT", "DefaultVideoHeight", -1);
  s.bitRate = iniReadInt(path_, "DEFAULT", "DefaultVideoBitrate", -1);
  return applyVideoOverrides(s);
}

bool readVideoSettings(VideoSettings* out) {
  if (!out) return false;
  *out = Singleton<ConfigManager>::instance().videoSettings();
  return true;
}

}  // namespace tavrin
