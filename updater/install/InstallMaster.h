#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "updater/base/RefObject.h"
#include "updater/download/ThreadPool.h"

namespace tavrin {

class CConfigMaster;
class CFileDownloadMaster;
class MessageLoop;

// Checks each downloaded file against its listed checksum and starts it on
// a pool of one thread; tells the dialog to quit once the last package has
// started and nothing is downloading.
//
// Threading: OnDownloaded from any thread; the rest runs on the dialog's
// thread (the loop's).
class CInstallMaster : public refobject {
 public:
  CInstallMaster(const CConfigMaster& config, const CFileDownloadMaster& downloads);
  ~CInstallMaster() override;

  bool Init(MessageLoop* dialog);
  void OnDownloaded(int id, const std::string& path, int64_t crc);
  void Stop();
  CThreadPool* pool() { return pool_.get(); }

 private:
  struct Request {
    int id;
    std::string path;
    int64_t crc;
  };
  void onInstallRequest(Request request);
  void onInstallDone();

  const CConfigMaster& config_;
  const CFileDownloadMaster& downloads_;
  MessageLoop* dialog_ = nullptr;
  Ref<CThreadPool> pool_;
  std::deque<Request> requests_;
};

}  // namespace tavrin
