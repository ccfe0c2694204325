#include "updater/app/UpdaterApp.h"

#include <cstdlib>

#include "common/Singleton.h"
#include "platform/Log.h"
#include "platform/UserDirs.h"
#include "updater/app/ProductWindows.h"
#include "updater/base/MessageLoop.h"
#include "updater/base/Strings.h"
#include "updater/dialog/MainDialog.h"
#include "platform/messagebox/MessageBox.h"
#include "updater/download/FileDownloadMaster.h"
#include "updater/install/InstallMaster.h"
#include "updater/list/ConfigMaster.h"
#include "updater/list/UpdateDecision.h"

namespace tavrin {

namespace {

constexpr char LOG_TAG[] = "TavrinUpdate";

// Fetch, read, compare, ask, close the product. False ends the run.
bool decide(CConfigMaster& config, DownloadItemList& items) {
  const char* url = std::getenv("TAVRIN_UPDATE_URL");
  if (!url || !*url) return false;
  // The user's own folder, private; the downloads go below it.
  ensureUserDir(userDataDir());
  if (!config.DownloadConfig(url, localListPath())) {
    logLine(LOG_TAG, "update list not fetched from %s", url);
    return false;
  }
  if (!config.GetItems(items)) {
    showMessageBox(STR_PRODUCT, tr(STR_LIST_UNREADABLE), MessageIcon::Error);
    return false;
  }
  if (!NeedUpdate(items)) {
    logLine(LOG_TAG, "no update needed");
    return false;
  }
  if (!askYesNo(STR_UPDATER_CAPTION, tr(STR_NEW_VERSION), MessageIcon::Information)) return false;
  closeProductWindows();
  return true;
}

}  // namespace

int runUpdater() {
  CConfigMaster& config = Singleton<CConfigMaster>::instance();
  DownloadItemList items;
  if (!decide(config, items)) return 0;

  MessageLoop loop;
  Ref<CFileDownloadMaster> downloads(new CFileDownloadMaster(config));
  Ref<CInstallMaster> installs(new CInstallMaster(config, *downloads));
  int quitCode = 0;
  {
    CMainDialog dialog(loop, *downloads, *installs);
    if (!dialog.Create()) {
      logLine(LOG_TAG, "no window for the progress dialog: %s", SDL_GetError());
    } else {
      std::string folder = downloadsFolder();
      if (downloads->Init(&loop) && installs->Init(&loop)) {
        CInstallMaster* install = installs.get();
        downloads->ConnectFinished(
            [install](int id, const std::string& path, int64_t crc) { install->OnDownloaded(id, path, crc); });
        logLine(LOG_TAG, "downloading %zu packages", items.size());
        for (const auto& item : items)
          if (!downloads->AddJob(item.id, item.url, itemFolder(folder, item), item.crc))
            logLine(LOG_TAG, "package %s not queued", item.name.c_str());
      }
      // Nothing could start (every address or HEAD failed): no download and
      // no install will ever end the run, so end it here.
      if (!downloads->running()) {
        logLine(LOG_TAG, "no download could start");
      } else {
        dialog.StartStallTimer();
        dialog.Show();
        quitCode = dialog.Run();
        logLine(LOG_TAG, "dialog ended with %d", quitCode);
      }
    }
    dialog.Destroy();
    // Workers handing over a segment must not wait for a dialog that is gone.
    loop.shutdown();
    installs->Stop();
    downloads->Stop();
  }
  return quitCode;
}

}  // namespace tavrin
