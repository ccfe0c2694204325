#pragma once

#include <mutex>
#include <string>

#include "updater/base/RefObject.h"
#include "updater/list/DownloadItem.h"

namespace tavrin {

// The update list: fetched once per run into a local file, read into items
// that then stay unchanged. Download jobs and install tasks look items up by
// id from their own threads.
//
// The list (UTF-8 XML):
//   <downloadlist>
//     <item name="Tavrin" version="37" url="http://..." installcmd="/S"
//           crc="-390611389" desc="..."/>
//     ...
//   </downloadlist>
class CConfigMaster : public refobject {
 public:
  // Remembers both and fetches the list; false when either is empty or the
  // fetch fails.
  bool DownloadConfig(const std::string& url, const std::string& localPath);
  // Reads the local file into the item list; false when it is missing,
  // unreadable, or has no "downloadlist" element.
  bool LoadConfig();
  // LoadConfig, then a copy of every item; `out` is cleared first.
  bool GetItems(DownloadItemList& out);
  bool FindItem(int id, DownloadItem& out) const;

  // The file LoadConfig reads (DownloadConfig sets it too).
  void SetLocalPath(const std::string& localPath);

 private:
  mutable std::mutex lock_;
  std::string url_;  // guarded by lock_
  std::string localPath_;  // guarded by lock_
  DownloadItemList items_;  // guarded by lock_
};

// Longest item name, in bytes.
constexpr size_t MAX_ITEM_NAME = 200;

// The list text parsed into items, ids drawn from rand(); false without a
// "downloadlist" element, when the text is no XML, or when an item's name
// (after the characters " \ / < > ? * : | are dropped) is not a plain file
// name.
bool parseDownloadList(const std::string& text, DownloadItemList& out);

}  // namespace tavrin
