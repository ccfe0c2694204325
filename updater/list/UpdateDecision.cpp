#include "updater/list/UpdateDecision.h"

#include <strings.h>

#include <cstdlib>

#include "platform/FileVersion.h"
#include "platform/IniFile.h"

namespace tavrin {

namespace {

std::string envOr(const char* name, const std::string& fallbackUnderHome) {
  const char* value = std::getenv(name);
  if (value && *value) return value;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + fallbackUnderHome;
}

}  // namespace

std::string downloadsFolder() { return envOr("XDG_DATA_HOME", "/.local/share") + "/Tavrin/downloads/"; }

std::string localListPath() { return downloadsFolder() + "config.xml"; }

std::string itemFolder(const std::string& downloads, const DownloadItem& item) {
  return downloads + item.name + "_" + std::to_string(item.version) + "/";
}

std::string registryFile() { return envOr("XDG_CONFIG_HOME", "/.config") + "/Tavrin/registry.ini"; }

std::optional<std::string> readInstallFolder(const std::string& registry) {
  std::string path = iniReadString(registry, "Software\\Tavrin", "Path");
  // The reader cuts long values at the limit; a value that reaches it was too long.
  if (path.empty() || path.size() >= MAX_REGISTRY_PATH) return std::nullopt;
  return path;
}

unsigned GetInstalledVersion(const std::string& folder) {
  auto version = fileVersion(folder + "/" + CLIENT_PROGRAM);
  return version ? (*version)[3] : 0;
}

int mainProductVersion(const DownloadItemList& items) {
  for (const auto& item : items)
    if (strcasecmp(item.name.c_str(), MAIN_PRODUCT_NAME) == 0) return item.version;
  return 0;
}

bool updateNeeded(int listedVersion, const std::optional<std::string>& installFolder, unsigned installedVersion) {
  if (!installFolder) return true;
  return installedVersion < unsigned(listedVersion);
}

bool NeedUpdate(const DownloadItemList& items, const std::string& registry) {
  int listed = mainProductVersion(items);
  auto folder = readInstallFolder(registry);
  return updateNeeded(listed, folder, folder ? GetInstalledVersion(*folder) : 0);
}

}  // namespace tavrin
