/*
 * Serves the phone side of adb's sync protocol against a folder that stands for the phone's root.
 * feed() gathers stream bytes in buffer_, cuts off each complete request with its 8-byte header
 * and passes it to handle(), or to finishSend() for DONE, joining the replies. SEND opens a
 * temporary file beside its target through beginSend(); DATA requests write into it, and DONE sets
 * its mode and time and renames it over the target. Every failure goes through fail(), which drops
 * the partial file, ends the session and discards buffered input, so nothing after it is answered.
 */
#include "tests/simphone/SyncSession.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/simphone/AdbWire.h"

namespace tavrin::simphone {

namespace {

// Packs four letters little-endian, as the ids arrive on the wire; "DATA" gives 0x41544144.
constexpr uint32_t id(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

constexpr uint32_t ID_STAT = id("STAT");
constexpr uint32_t ID_SEND = id("SEND");
constexpr uint32_t ID_RECV = id("RECV");
constexpr uint32_t ID_LIST = id("LIST");
constexpr uint32_t ID_DATA = id("DATA");
constexpr uint32_t ID_DONE = id("DONE");
constexpr uint32_t ID_QUIT = id("QUIT");
// The largest DATA body accepted, and the chunk size of RECV replies.
constexpr size_t SYNC_DATA_MAX = 64 * 1024;

std::string words(std::initializer_list<uint32_t> list) {
  std::string out;
  for (uint32_t w : list) appendWord(out, w);
  return out;
}

// Makes every directory of `path` but its last part: "/r/data/x/f" makes /r, /r/data and
// /r/data/x; existing ones are accepted.
bool makeParents(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    std::string dir = path.substr(0, at);
    if (mkdir(dir.c_str(), 0775) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

// An unfinished transfer's temporary file is removed.
SyncSession::~SyncSession() { dropPartial(); }

std::string SyncSession::localPath(const std::string& phonePath) const {
  if (phonePath.empty() || phonePath[0] != '/') return {};
  // Rejects any part equal to ".."; "..x", "." and empty parts pass. Going up to size() lets a
  // trailing "/" end with an empty part. "/data/local/tmp/a" under root "/tmp/p" gives
  // "/tmp/p/data/local/tmp/a".
  for (size_t from = 0; from <= phonePath.size();) {
    size_t end = phonePath.find('/', from);
    if (end == std::string::npos) end = phonePath.size();
    if (phonePath.compare(from, end - from, "..") == 0) return {};
    from = end + 1;
  }
  return root_ + phonePath;
}

std::string SyncSession::feed(const std::string& bytes) {
  buffer_ += bytes;
  std::string reply;
  while (!finished_ && buffer_.size() >= 8) {
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data());
    uint32_t request = getWord(p);
    uint32_t length = getWord(p + 4);
    // DONE carries the time stamp in its length word and no data.
    size_t dataSize = (request == ID_DONE || request == ID_QUIT) ? 0 : length;
    // Sizes are checked from the header alone, so an oversized length fails at once instead of
    // being buffered.
    if (request == ID_DATA && length > SYNC_DATA_MAX) {
      reply += fail("data chunk too large");
      break;
    }
    if (request != ID_DATA && dataSize > 4096) {
      reply += fail("request too large");
      break;
    }
    // An incomplete body leaves the header in buffer_ until later bytes complete it.
    if (buffer_.size() - 8 < dataSize) break;
    std::string data = buffer_.substr(8, dataSize);
    buffer_.erase(0, 8 + dataSize);
    reply += request == ID_DONE ? finishSend(length) : handle(request, data);
  }
  return reply;
}

std::string SyncSession::handle(uint32_t request, const std::string& data) {
  // While a file is open only DATA, and DONE which never reaches here, are accepted; even QUIT
  // fails.
  if (request != ID_DATA && sendFd_ >= 0) return fail("request inside a file transfer");
  switch (request) {
    case ID_QUIT:
      finished_ = true;
      return {};
    case ID_STAT: {
      struct stat st {};
      std::string local = localPath(data);
      // A missing or rejected path answers STAT with zeros, not FAIL; lstat reports a symbolic
      // link itself, and each value is cut to 32 bits.
      if (local.empty() || lstat(local.c_str(), &st) != 0) return "STAT" + words({0, 0, 0});
      return "STAT" + words({uint32_t(st.st_mode), uint32_t(st.st_size), uint32_t(st.st_mtime)});
    }
    case ID_LIST:
      return "DONE" + words({0, 0, 0, 0});
    case ID_SEND:
      return beginSend(data);
    case ID_DATA:
      if (sendFd_ < 0) return fail("data outside a file transfer");
      // write may write less than asked, so it is repeated until the whole body is written.
      for (size_t done = 0; done < data.size();) {
        ssize_t n = write(sendFd_, data.data() + done, data.size() - done);
        if (n <= 0) return fail(std::string("write failed: ") + strerror(errno));
        done += size_t(n);
      }
      return {};
    case ID_RECV: {
      std::string local = localPath(data);
      int fd = local.empty() ? -1 : open(local.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return fail(strerror(local.empty() ? EINVAL : errno));
      std::string out;
      char chunk[SYNC_DATA_MAX];
      ssize_t n;
      while ((n = read(fd, chunk, sizeof chunk)) > 0) out += "DATA" + words({uint32_t(n)}) + std::string(chunk, size_t(n));
      close(fd);
      return out + "DONE" + words({0});
    }
    default:
      return fail("unknown sync request");
  }
}

std::string SyncSession::beginSend(const std::string& pathAndMode) {
  // The last comma splits, so a path holding commas stays whole; "/data/local/tmp/a,33261" gives
  // mode 33261, octal 0100755.
  size_t comma = pathAndMode.rfind(',');
  if (comma == std::string::npos) return fail("missing file mode");
  std::string target = localPath(pathAndMode.substr(0, comma));
  if (target.empty()) return fail("bad path " + pathAndMode.substr(0, comma));
  sendMode_ = uint32_t(strtoul(pathAndMode.c_str() + comma + 1, nullptr, 10));
  if (!makeParents(target)) return fail(std::string("couldn't create directories: ") + strerror(errno));
  struct stat st {};
  if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail("remote path is a directory");
  sendTarget_ = target;
  sendTemp_ = target + ".sync-XXXXXX";
  // mkostemp fills in the XXXXXX of sendTemp_ itself, so sendTemp_ names the file made, in the
  // target's own folder so rename can replace the target.
  sendFd_ = mkostemp(sendTemp_.data(), O_CLOEXEC);
  if (sendFd_ < 0) {
    sendTemp_.clear();
    return fail(std::string("couldn't create file: ") + strerror(errno));
  }
  return {};
}

std::string SyncSession::finishSend(uint32_t mtime) {
  if (sendFd_ < 0) return finished_ ? std::string() : fail("done outside a file transfer");
  // Only 0777 of the sent mode is kept, so 33261 becomes 0755; a mode with no bits in 07777
  // becomes 0644.
  fchmod(sendFd_, sendMode_ & 07777 ? sendMode_ & 0777 : 0644);
  // Access and modification times both become the DONE stamp, in whole seconds.
  timespec times[2] = {{time_t(mtime), 0}, {time_t(mtime), 0}};
  futimens(sendFd_, times);
  close(sendFd_);
  sendFd_ = -1;
  if (rename(sendTemp_.c_str(), sendTarget_.c_str()) != 0) {
    // The message is built before dropPartial, whose close and unlink can change errno.
    std::string message = std::string("couldn't create file: ") + strerror(errno);
    dropPartial();
    return fail(message);
  }
  sendTemp_.clear();
  return "OKAY" + words({0});
}

void SyncSession::dropPartial() {
  if (sendFd_ >= 0) close(sendFd_);
  sendFd_ = -1;
  // Clearing sendTemp_ and sendFd_ makes a second call do nothing.
  if (!sendTemp_.empty()) unlink(sendTemp_.c_str());
  sendTemp_.clear();
}

std::string SyncSession::fail(const std::string& message) {
  dropPartial();
  finished_ = true;
  buffer_.clear();
  // The reply is "FAIL", the message length as a word, then the message; buffer_ is cleared and
  // finished_ set, so feed() handles nothing more.
  return "FAIL" + words({uint32_t(message.size())}) + message;
}

}  // namespace tavrin::simphone
