/*
 * Turns finished downloads into installs run one at a time on a single-worker pool. OnDownloaded
 * posts each result onto the dialog's loop, and onInstallRequest drains the queued requests there.
 * A result either ends the run check at once (no file, or a checksum refused with WM_CRC_FAILED)
 * or queues a CInstallTask. onInstallDone posts WM_UPDATE_QUIT once no download runs and no
 * install is queued.
 */
#include "updater/install/InstallMaster.h"

#include "updater/base/MessageLoop.h"
#include "updater/download/FileDownloadMaster.h"
#include "updater/install/FileChecksum.h"
#include "updater/install/InstallTask.h"

namespace tavrin {

CInstallMaster::CInstallMaster(const CConfigMaster& config, const CFileDownloadMaster& downloads)
    : config_(config), downloads_(downloads) {}

CInstallMaster::~CInstallMaster() { Stop(); }

bool CInstallMaster::Init(MessageLoop* dialog) {
  if (!dialog) return false;
  dialog_ = dialog;
  pool_ = Ref<CThreadPool>(new CThreadPool);
  return pool_->Start(1);
}

void CInstallMaster::OnDownloaded(int id, const std::string& path, int64_t crc) {
  if (!dialog_) return;
  Ref<CInstallMaster> self(this);
  // The request is handled later on the loop thread, not inside the download's signal; the
  // reference keeps the master alive until then.
  dialog_->post([self, request = Request{id, path, crc}] { self->onInstallRequest(request); });
}

void CInstallMaster::onInstallRequest(Request request) {
  requests_.push_back(std::move(request));
  while (!requests_.empty()) {
    Request r = std::move(requests_.front());
    requests_.pop_front();
    // After Stop the pool is gone, and requests are dropped unhandled.
    if (!pool_) continue;
    if (r.path.empty()) {
      // A download that gave up: nothing to run, and it may have been the last.
      onInstallDone();
      continue;
    }
    if (checksumAccepts(r.crc, FileChecksum(r.path))) {
      Ref<CInstallTask> task(new CInstallTask(config_));
      task->Init(r.id, r.path);
      Ref<CInstallMaster> self(this);
      MessageLoop* dialog = dialog_;
      // The task's signal is relayed by post to the loop, where onInstallDone checks whether the
      // run is over.
      task->SigDone.connect([self, dialog] { dialog->post([self] { self->onInstallDone(); }); });
      pool_->AddTask(task);
    } else {
      dialog_->postMessage({WM_CRC_FAILED, 0, 0, r.path});
      // A refused last package would otherwise leave nothing to end the run.
      onInstallDone();
    }
  }
}

void CInstallMaster::onInstallDone() {
  // PendingCount counts only queued tasks, not one the worker has already taken.
  if (!downloads_.running() && pool_ && pool_->PendingCount() == 0) dialog_->postMessage({WM_UPDATE_QUIT, 0, 0, {}});
}

void CInstallMaster::Stop() {
  requests_.clear();
  if (pool_) {
    pool_->Clear();
    pool_->Stop(std::chrono::milliseconds(1000));
    pool_->Kill();
    pool_.reset();
  }
}

}  // namespace tavrin
