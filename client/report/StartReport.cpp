#include "client/report/StartReport.h"

#include <ctime>

#include "client/report/ReportCrc.h"
#include "client/report/ReportPost.h"
#include "platform/FileVersion.h"
#include "platform/OsVersion.h"
#include "platform/ThreadSignalStack.h"

namespace tavrin {

namespace {
constexpr uint32_t BLOCK_HEADER_SIZE = 16;

void setLe32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

CBaseReportData::~CBaseReportData() { wait(); }

void CBaseReportData::wait() {
  if (thread_.joinable()) thread_.join();
}

bool CBaseReportData::startSending(const std::string& server) {
  if (thread_.joinable() || server.empty()) return false;
  server_ = server;
  try {
    thread_ = std::thread([this] {
      ThreadSignalStack signalStack;
      send();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

std::vector<uint8_t> CBaseReportData::compose() {
  prepare();
  text_ += "OSVersion: " + osVersionText();
  addItem(std::make_unique<CStringItem>(text_));
  uint32_t length = BLOCK_HEADER_SIZE;
  for (const auto& item : items_) length += item->size();
  header_.blockLength = length;
  if (header_.headerSize != ReportHeader::SIZE) return {};
  return buildBody();
}

std::vector<uint8_t> CBaseReportData::buildBody() const {
  std::vector<uint8_t> out;
  out.reserve(ReportHeader::SIZE + header_.blockLength);
  putLe32(out, header_.headerSize);
  out.insert(out.end(), 16, 0);
  putLe32(out, header_.programVersion);
  putLe32(out, header_.constantA);
  putLe32(out, header_.constantB);
  putLe32(out, static_cast<uint32_t>(static_cast<uint64_t>(header_.time)));
  putLe32(out, static_cast<uint32_t>(static_cast<uint64_t>(header_.time) >> 32));
  putLe32(out, header_.blockLength);

  size_t block = out.size();
  putLe32(out, 0);  // checksum, set last
  putLe32(out, BLOCK_HEADER_SIZE);
  putLe32(out, header_.blockLength);
  putLe32(out, static_cast<uint32_t>(items_.size()));
  for (const auto& item : items_) item->writeTo(out);
  setLe32(out, block, reportCrc(out.data() + block + 4, out.size() - block - 4));
  return out;
}

int CBaseReportData::send() {
  std::lock_guard guard(lock_);
  std::vector<uint8_t> body = compose();
  if (!body.empty()) sent_ = postReport(server_, body);
  return 0;
}

void CStartReport::prepare() {
  addItem(std::make_unique<CIntItem>(runResult_));
  auto version = fileVersion("/proc/self/exe");
  header_.programVersion = version ? (*version)[3] : 0;
  header_.headerSize = ReportHeader::SIZE;
  header_.constantA = 1;
  header_.constantB = 1;
  header_.time = static_cast<int64_t>(std::time(nullptr));
}

}  // namespace tavrin
