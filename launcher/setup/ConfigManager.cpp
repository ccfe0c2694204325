#include "launcher/setup/ConfigManager.h"

#include "common/Singleton.h"
#include "launcher/setup/HostDirectory.h"
#include "platform/IniFile.h"

namespace tavrin {

ConfigManager::ConfigManager() : path_(hostPath("Config.ini")) {}

VideoSettings ConfigManager::videoSettings() const {
  VideoSettings s;
  s.width = iniReadInt(path_, "DEFAULT", "DefaultVideoWidth", -1);
  s.height = iniReadInt(path_, "DEFAULT", "DefaultVideoHeight", -1);
  s.bitRate = iniReadInt(path_, "DEFAULT", "DefaultVideoBitrate", -1);
  return s;
}

bool readVideoSettings(VideoSettings* out) {
  if (!out) return false;
  *out = Singleton<ConfigManager>::instance().videoSettings();
  return true;
}

}  // namespace tavrin
