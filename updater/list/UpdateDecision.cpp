/*
 * Locates the downloads folder, the local list and the registry file, reads the client's folder
 * and installed version, and decides from these and the list whether the main product needs
 * installing.
 */
#include "updater/list/UpdateDecision.h"

#include <strings.h>

#include <cstdlib>

#include "platform/FileVersion.h"
#include "platform/IniFile.h"
#include "platform/UserDirs.h"

namespace tavrin {

std::string downloadsFolder() { return userDataDir() + "/downloads/"; }

std::string localListPath() { return downloadsFolder() + "config.xml"; }

std::string itemFolder(const std::string& downloads, const DownloadItem& item) {
  // Name "Tavrin" with version 37 gives downloads + "Tavrin_37/".
  return downloads + item.name + "_" + std::to_string(item.version) + "/";
}

std::string registryFile() { return userConfigDir() + "/registry.ini"; }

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
  // The listed number is converted to unsigned: listed 37 against installed 36 updates, while
  // listed 0 (no main item) never does once the folder exists.
  return installedVersion < unsigned(listedVersion);
}

bool NeedUpdate(const DownloadItemList& items, const std::string& registry) {
  int listed = mainProductVersion(items);
  auto folder = readInstallFolder(registry);
  // The client's version is read only when the registry names a folder.
  return updateNeeded(listed, folder, folder ? GetInstalledVersion(*folder) : 0);
}

}  // namespace tavrin
