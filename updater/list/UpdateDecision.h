#pragma once

#include <optional>
#include <string>

#include "updater/list/DownloadItem.h"

namespace tavrin {

// Name of the main product's item (compared without regard to case) and of
// the client program whose version it is compared with.
constexpr char MAIN_PRODUCT_NAME[] = "Tavrin";
constexpr char CLIENT_PROGRAM[] = "TavrinMirrorClient";
// Longest registry value "Path" accepted, terminator included.
constexpr size_t MAX_REGISTRY_PATH = 260;

// userDataDir() + "/downloads/": $XDG_DATA_HOME (default ~/.local/share)
// + "/tavrin/downloads/".
std::string downloadsFolder();
// downloadsFolder() + "config.xml".
std::string localListPath();
// downloads + name + "_" + version + "/".
std::string itemFolder(const std::string& downloads, const DownloadItem& item);

// userConfigDir() + "/registry.ini" ($XDG_CONFIG_HOME, default ~/.config,
// + "/tavrin/registry.ini"): the stand-in for the user's registry.
std::string registryFile();
// Value "Path" of section "Software\Tavrin": the client's folder; nullopt
// when absent, empty or too long.
std::optional<std::string> readInstallFolder(const std::string& registry = registryFile());

// Fourth field of the client program's version in `folder`; 0 when it
// cannot be read.
unsigned GetInstalledVersion(const std::string& folder);
// Version of the first item named like the main product; 0 without one.
int mainProductVersion(const DownloadItemList& items);
// The rule itself: no readable folder always updates; otherwise the
// installed number, unsigned, must be below the listed one.
bool updateNeeded(int listedVersion, const std::optional<std::string>& installFolder, unsigned installedVersion);
// The decision against the registry file and the installed client.
bool NeedUpdate(const DownloadItemList& items, const std::string& registry = registryFile());

}  // namespace tavrin
