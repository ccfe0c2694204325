#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestNet.h"

namespace tavrin::test {

// A loopback HTTP server that keeps every request it receives (head and
// body, read by Content-Length) and answers 200.
class ReportServer {
 public:
  struct Request {
    std::string head;
    std::string body;
  };

  ReportServer();
  ~ReportServer();
  bool ok() const { return listener_.ok(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
  // The requests received so far.
  std::vector<Request> requests();
  // Waits until at least n requests have come, bounded.
  bool waitRequests(size_t n, std::chrono::milliseconds timeout);

 private:
  void serve();
  Listener listener_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Request> requests_;  // guarded by lock_
  std::thread thread_;
};

// A report body taken apart, the item data unscrambled.
struct DecodedReport {
  uint32_t headerSize = 0, programVersion = 0, constantA = 0, constantB = 0, blockLength = 0;
  int64_t time = 0;
  bool reservedZero = false, crcOk = false;
  uint32_t blockHeaderSize = 0, blockLength2 = 0, itemCount = 0;
  struct Item {
    uint32_t headerSize, typeCode, itemCode;
    std::string data;
  };
  std::vector<Item> items;
};
// False when the body is cut short or its lengths disagree.
bool decodeReport(const std::string& body, DecodedReport& out);

}  // namespace tavrin::test
