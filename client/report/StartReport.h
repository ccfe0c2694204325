#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/report/ReportItem.h"

namespace tavrin {

// The 44-byte header in front of the item block (little-endian on the wire).
struct ReportHeader {
  static constexpr uint32_t SIZE = 44;
  uint32_t headerSize = 0;
  uint32_t programVersion = 0;  // last component d of the program's a.b.c.d
  uint32_t constantA = 0;       // 1
  uint32_t constantB = 0;       // 1
  int64_t time = 0;             // seconds since 1970, when prepared
  uint32_t blockLength = 0;     // 16 + the items' sizes
};

// A report: a header and a block of items, posted once on a thread of its
// own. The destructor waits for that thread, so the process ends only after
// the post finished or failed.
//
//   header (44) | crc | 16 | block length | item count | item | item ...
//                 \____ crc covers from here to the end ____/
class CBaseReportData {
 public:
  CBaseReportData() = default;
  // A subclass waits in its own destructor too: the thread calls its prepare().
  virtual ~CBaseReportData();
  CBaseReportData(const CBaseReportData&) = delete;
  CBaseReportData& operator=(const CBaseReportData&) = delete;

  // Starts the sending thread posting to `server` ("host" or "host:port").
  // False when a send was already started or the thread could not start.
  bool startSending(const std::string& server);
  // Waits for the sending thread, if any.
  void wait();

  // The sending thread's work before the post: prepares the items and the
  // header and returns the body to post (empty when the header is not set).
  std::vector<uint8_t> compose();
  // The whole send: compose, then post. Returns 0 as the thread's result.
  int send();
  bool sent() const { return sent_; }

 protected:
  // Adds the report's own items and fills the header.
  virtual void prepare() = 0;
  void addItem(std::unique_ptr<CBaseItem> item) { items_.push_back(std::move(item)); }

  ReportHeader header_;
  std::vector<std::unique_ptr<CBaseItem>> items_;
  std::string text_;

 private:
  std::vector<uint8_t> buildBody() const;

  std::mutex lock_;  // held for the whole send
  std::string server_;
  bool sent_ = false;
  std::thread thread_;
};

// How a client run went: 2 when the mirroring ran and the user closed the
// window, 1 when it could not start or the video ended on its own.
class CStartReport : public CBaseReportData {
 public:
  // The sending thread calls prepare(): it must end before this part goes.
  ~CStartReport() override { wait(); }

  static constexpr int32_t RUN_CLOSED_BY_USER = 2;
  static constexpr int32_t RUN_FAILED = 1;

  void setRunResult(int32_t result) { runResult_ = result; }
  int32_t runResult() const { return runResult_; }

 protected:
  void prepare() override;

 private:
  int32_t runResult_ = RUN_CLOSED_BY_USER;
};

}  // namespace tavrin
