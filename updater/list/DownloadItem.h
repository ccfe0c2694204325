#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// One package of the update list.
struct DownloadItem {
  int id = 0;  // identifies the item for the life of the process
  std::string name;  // without any of the characters  " \ / < > ? * : |
  std::string url;
  std::string installCmd;  // arguments the package is started with
  std::string desc;  // trimmed; not shown
  int version = 0;  // absent or not a number: 0
  // Checksum as listed: 0 = no check. The list writes a signed 32-bit
  // decimal; a number outside that range is kept as it is and never matches.
  int64_t crc = 0;
};

using DownloadItemList = std::vector<DownloadItem>;

}  // namespace tavrin
