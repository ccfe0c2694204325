#include "updater/app/UpdaterApp.h"

#include <cstdlib>

#include "common/Singleton.h"
#include "platform/Log.h"
#include "updater/app/ProductWindows.h"
#include "updater/base/Strings.h"
#include "updater/dialog/MessageBox.h"
#include "updater/list/ConfigMaster.h"
#include "updater/list/UpdateDecision.h"

namespace tavrin {

namespace {

constexpr char LOG_TAG[] = "TavrinUpdate";

}  // namespace

int runUpdater() {
  const char* url = std::getenv("TAVRIN_UPDATE_URL");
  if (!url || !*url) return 0;
  CConfigMaster& config = Singleton<CConfigMaster>::instance();
  if (!config.DownloadConfig(url, localListPath())) {
    logLine(LOG_TAG, "update list not fetched from %s", url);
    return 0;
  }
  DownloadItemList items;
  if (!config.GetItems(items)) {
    showMessage(STR_PRODUCT, STR_LIST_UNREADABLE, MessageIcon::Error);
    return 0;
  }
  if (!NeedUpdate(items)) {
    logLine(LOG_TAG, "no update needed");
    return 0;
  }
  if (!askYesNo(STR_UPDATER_CAPTION, STR_NEW_VERSION, MessageIcon::Information)) return 0;
  closeProductWindows();
  logLine(LOG_TAG, "downloading %zu packages", items.size());
  return 0;
}

}  // namespace tavrin
