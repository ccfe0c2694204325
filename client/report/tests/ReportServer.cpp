#include "client/report/tests/ReportServer.h"

#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "client/report/ReportCrc.h"

namespace tavrin::test {

using namespace std::chrono_literals;

ReportServer::ReportServer() { thread_ = std::thread([this] { serve(); }); }

ReportServer::~ReportServer() {
  stop_ = true;
  thread_.join();
}

std::vector<ReportServer::Request> ReportServer::requests() {
  std::lock_guard guard(lock_);
  return requests_;
}

bool ReportServer::waitRequests(size_t n, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (requests().size() >= n) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

namespace {
size_t contentLength(const std::string& head) {
  for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
    const char* line = head.c_str() + at + 2;
    if (strncasecmp(line, "Content-Length:", 15) == 0) return std::strtoul(line + 15, nullptr, 10);
  }
  return 0;
}
}  // namespace

void ReportServer::serve() {
  while (!stop_) {
    int fd = listener_.accept(50ms);
    if (fd < 0) continue;
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    while (true) {
      if (headEnd == std::string::npos) headEnd = data.find("\r\n\r\n");
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLength(data.substr(0, headEnd + 2)))
        break;
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      data.append(buffer, size_t(n));
    }
    if (headEnd != std::string::npos) {
      {
        std::lock_guard guard(lock_);
        requests_.push_back({data.substr(0, headEnd + 2), data.substr(headEnd + 4)});
      }
      const std::string answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
      sendAll(fd, answer.data(), answer.size());
    }
    close(fd);
  }
}

bool decodeReport(const std::string& body, DecodedReport& out) {
  auto le32 = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(body[at + i]);
    return v;
  };
  if (body.size() < 60) return false;
  out.headerSize = le32(0);
  out.reservedZero = body.compare(4, 16, std::string(16, '\0')) == 0;
  out.programVersion = le32(20);
  out.constantA = le32(24);
  out.constantB = le32(28);
  out.time = int64_t(uint64_t(le32(32)) | uint64_t(le32(36)) << 32);
  out.blockLength = le32(40);
  if (body.size() != 44 + size_t(out.blockLength)) return false;
  out.crcOk = le32(44) == reportCrc(reinterpret_cast<const uint8_t*>(body.data()) + 48, body.size() - 48);
  out.blockHeaderSize = le32(48);
  out.blockLength2 = le32(52);
  out.itemCount = le32(56);
  size_t at = 60;
  for (uint32_t i = 0; i < out.itemCount; ++i) {
    if (at + 16 > body.size()) return false;
    DecodedReport::Item item{le32(at), le32(at + 4), le32(at + 8), {}};
    uint32_t length = le32(at + 12);
    if (at + 16 + length > body.size()) return false;
    item.data = body.substr(at + 16, length);
    for (char& ch : item.data) ch = char(uint8_t(ch) ^ uint8_t(length & 0xFF));
    out.items.push_back(item);
    at += 16 + length;
  }
  return at == body.size();
}

}  // namespace tavrin::test
