/*
 * Implements a client for the adb server's host protocol over one TCP socket. Each request goes
 * out as a four-digit hex length plus its payload and is answered by a four-byte status, then
 * either a hex-framed reply or a raw stream. Control runs connect, then selectTransport or
 * sendRequest, then readStatus, then receiveExact or readToEnd, then close. The Connected forms
 * and addForward wrap that sequence around their own loopback connection. All waiting goes through
 * waitReady against a deadline, and a fatal socket error empties socket_, so every later call
 * fails at its !socket_ check.
 */
#include "adb/AdbConnection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/Ports.h"
#include "common/Utf8.h"
#include "platform/SocketErrors.h"
#include "platform/net/Socket.h"

namespace tavrin {

namespace {

// Shared by startNetworking, stopNetworking and networkingStarted; being atomic, a query from
// another thread sees the last store.
std::atomic<bool> networking{false};

std::string formatCut(size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
// printf into a buffer of `size` bytes: the text is cut to size - 1 bytes.
std::string formatCut(size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // A null buffer only measures the full length; the va_list is copied because each one can be
  // consumed only once.
  int needed = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(needed > 0 ? size_t(needed) : 0, '\0');
  // Passing size() + 1 lets vsnprintf write its terminator into the string's own trailing NUL
  // slot.
  if (needed > 0) vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  // Cutting to size - 1 keeps the length a C buffer of `size` bytes could hold with its NUL, and
  // cutUtf8 keeps a multibyte sequence whole.
  return cutUtf8(std::move(text), size - 1);
}

// Needs exactly four hex digits in either case, so "001a" gives 26 and the largest value is
// 0xFFFF. Any other character returns false and leaves *value untouched.
bool parseHexLength(const char digits[4], size_t* value) {
  size_t v = 0;
  for (int i = 0; i < 4; ++i) {
    char c = digits[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + size_t(d);
  }
  *value = v;
  return true;
}

int remainingMs(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamps to zero, so poll never receives a negative (infinite) timeout once the deadline has
  // passed.
  return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

uint16_t adbServerPort() {
  const char* text = std::getenv("ANDROID_ADB_SERVER_PORT");
  if (text && *text) {
    char* end = nullptr;
    long port = std::strtol(text, &end, 10);
    // `end` must reach the NUL, so "5037x" is rejected; "0" and "70000" fall outside the range and
    // also fall back to the default.
    if (end && *end == '\0' && port > 0 && port <= 65535) return uint16_t(port);
  }
  return uint16_t(ADB_SERVER_PORT);
}

bool startNetworking() {
  networking = true;
  return true;
}

void stopNetworking() { networking = false; }

bool networkingStarted() { return networking; }

bool splitFields(const char* text, char separator, std::vector<std::string>& fields) {
  fields.clear();
  if (!text || !*text) return false;
  // The limit is 259 bytes.
  const size_t limit = AdbConnection::FIELD_SIZE - 1;
  std::string field;
  for (const char* p = text; *p; ++p) {
    if (*p == separator) {
      fields.push_back(cutUtf8(std::move(field), limit));
      field.clear();
    } else if (field.size() <= limit) {  // one byte past the limit tells cutUtf8 where a sequence ends
      field.push_back(*p);
    }
  }
  // The last field is pushed after the loop, so "a\tb\t" gives "a", "b" and "".
  fields.push_back(cutUtf8(std::move(field), limit));
  return true;
}

AdbConnection& AdbConnection::operator=(AdbConnection&& other) noexcept {
  if (this != &other) {
    // The current socket is closed first so it is not leaked when replaced.
    close();
    socket_ = std::move(other.socket_);
  }
  return *this;
}

bool AdbConnection::connect(uint16_t port, const char* host) {
  close();
  Connection c = connectWithTimeout(host, port, std::chrono::milliseconds(CONNECT_TIMEOUT_MS));
  if (!c.fd) {
    // The connect error is handed over through errno, since the method itself returns only a bool.
    errno = c.error.code;
    return false;
  }
  socket_ = std::move(c.fd);
  return true;
}

void AdbConnection::close() {
  if (!socket_) return;
  shutdown(socket_.get(), SHUT_RDWR);
  socket_.reset();
}

void AdbConnection::closeOnFatalError(int error) {
  if (isFatalSocketError(error)) close();
}

AdbConnection::Wait AdbConnection::waitReady(short events, int timeoutMs) {
  // The deadline is fixed once, so retries after EINTR share the original budget rather than
  // restarting it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    pollfd p{socket_.get(), events, 0};
    int r = poll(&p, 1, remainingMs(deadline));
    if (r > 0) {
      // POLLNVAL means the descriptor is not open; it is treated as ENOTSOCK so closeOnFatalError
      // can drop it.
      if (p.revents & POLLNVAL) {
        closeOnFatalError(ENOTSOCK);
        return Wait::Failed;
      }
      return Wait::Ready;  // errors and hang-ups show in the send or receive call
    }
    if (r == 0) return Wait::TimedOut;
    // Any poll error other than an interruption fails without closing the socket.
    if (errno != EINTR) return Wait::Failed;
    if (remainingMs(deadline) == 0) return Wait::TimedOut;
  }
}

bool AdbConnection::send(const void* buffer, size_t* length, int timeoutSeconds) {
  if (!socket_ || !length) return false;
  // A negative timeout clamps to 0, which makes this a single immediate poll.
  if (waitReady(POLLOUT, std::max(timeoutSeconds, 0) * 1000) != Wait::Ready) return false;
  // MSG_NOSIGNAL turns a closed peer into an EPIPE result instead of a SIGPIPE.
  ssize_t n = ::send(socket_.get(), buffer, *length, MSG_NOSIGNAL);
  if (n < 0) {
    closeOnFatalError(errno);
    return false;
  }
  *length = size_t(n);
  return true;
}

bool AdbConnection::receive(void* buffer, size_t* capacity, int timeoutSeconds, bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!socket_ || !capacity) return false;
  Wait w = waitReady(POLLIN, std::max(timeoutSeconds, 0) * 1000);
  if (w == Wait::TimedOut && timedOut) *timedOut = true;
  if (w != Wait::Ready) return false;
  ssize_t n = ::recv(socket_.get(), buffer, *capacity, 0);
  if (n < 0) {
    closeOnFatalError(errno);
    return false;
  }
  *capacity = size_t(n);
  return true;
}

bool AdbConnection::sendAll(const void* buffer, size_t size, int timeoutSeconds) {
  size_t sent = size;
  // A short send counts as a failure; the rest is not retried.
  return send(buffer, &sent, timeoutSeconds) && sent == size;
}

bool AdbConnection::receiveExact(void* buffer, size_t size, int timeoutSeconds) {
  // Status words and hex lengths may arrive split; each step has one budget.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    if (!socket_) return false;
    if (waitReady(POLLIN, remainingMs(deadline)) != Wait::Ready) return false;
    ssize_t n = ::recv(socket_.get(), p, size, 0);
    if (n < 0) {
      closeOnFatalError(errno);
      return false;
    }
    // Zero bytes means the peer closed before `size` bytes arrived.
    if (n == 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool AdbConnection::readStatus() {
  char status[4] = {};
  if (!receiveExact(status, sizeof status, STEP_TIMEOUT)) return false;
  if (std::memcmp(status, "OKAY", 4) == 0) return true;
  if (std::memcmp(status, "FAIL", 4) == 0) {
    char digits[4];
    size_t length = 0;
    if (receiveExact(digits, sizeof digits, STEP_TIMEOUT) && parseHexLength(digits, &length)) {
      char message[256];
      // The length is capped at 255 so the terminator still fits in the 256-byte buffer. The
      // message is only read to consume it and is then dropped.
      length = std::min<size_t>(length, 255);
      if (receiveExact(message, length, STEP_TIMEOUT)) message[length] = '\0';
    }
  }
  return false;
}

bool AdbConnection::sendRequest(const char* payload, char* reply, size_t* capacity) {
  if (!payload || !socket_) return false;
  size_t size = std::strlen(payload);
  // A longer payload cannot be written as four hex digits.
  if (size > 0xFFFF) return false;
  char digits[5];
  // For example, "host:devices" is 12 bytes and is framed as "000c".
  snprintf(digits, sizeof digits, "%04x", unsigned(size));
  if (!sendAll(digits, 4, STEP_TIMEOUT) || !sendAll(payload, size, STEP_TIMEOUT)) return false;
  if (!readStatus()) return false;
  // Without a reply buffer, anything after the status stays on the socket for the caller, as the
  // shell stream does for readToEnd.
  if (!reply || !capacity || *capacity == 0) return true;

  size_t length = 0;
  if (!receiveExact(digits, 4, STEP_TIMEOUT) || !parseHexLength(digits, &length)) return false;
  // Capacity is non-zero here, so subtracting 1 cannot wrap; that byte is kept for the NUL.
  if (length > *capacity - 1) return false;
  if (!receiveExact(reply, length, STEP_TIMEOUT)) return false;
  reply[length] = '\0';
  *capacity = length;
  return true;
}

bool AdbConnection::selectTransport(const char* serial) {
  if (!serial) return false;
  // Binds this connection to the device, so the next request on it is carried to the phone.
  std::string payload = std::string("host:transport:") + serial;
  return sendRequest(payload.c_str());
}

bool AdbConnection::listDevices(std::vector<std::string>& serials) {
  serials.clear();
  char reply[DEVICE_LIST_SIZE] = {};
  size_t capacity = sizeof reply;
  if (!sendRequest("host:devices", reply, &capacity)) return false;
  std::vector<std::string> lines;
  // An empty reply (no devices) makes splitFields return false, and so this call fails too.
  if (!splitFields(reply, '\n', lines)) return false;
  std::vector<std::string> fields;
  for (const auto& line : lines) {
    if (!splitFields(line.c_str(), '\t', fields) || fields.size() < 2) continue;
    // Field 0 is the serial and field 1 the state; "emulator" anywhere in the serial excludes the
    // entry.
    if (fields[1] == "device" && fields[0].find("emulator") == std::string::npos)
      serials.push_back(fields[0]);
  }
  return true;
}

bool AdbConnection::listDevicesConnected(std::vector<std::string>& serials) {
  serials.clear();
  if (!connect(adbServerPort(), "127.0.0.1")) return false;
  bool ok = listDevices(serials);
  close();
  return ok;
}

bool AdbConnection::fileExists(const char* serial, const char* path) {
  if (!path || !selectTransport(serial)) return false;
  std::string request = formatCut(LS_REQUEST_SIZE, "shell:ls -l %s", path);
  if (!sendRequest(request.c_str())) return false;
  char answer[LS_REQUEST_SIZE] = {};
  // One byte is held back so the zero-filled buffer stays terminated.
  size_t received = sizeof answer - 1;
  if (!receive(answer, &received, PROBE_TIMEOUT) || received == 0) return false;
  // A missing path makes the listing tool complain, naming the path first
  // ("PATH: No such file ...") or, in its newer form, after "ls: ".
  std::string text(answer, received);
  std::string name(path);
  // A prefix match: with path "/x", the answer "/x: No such file" returns false here.
  if (text.compare(0, name.size(), name) == 0) return false;
  if (text.compare(0, 4 + name.size() + 1, "ls: " + name + ":") == 0) return false;
  return true;
}

bool AdbConnection::fileExistsConnected(const char* serial, const char* path) {
  if (!connect(adbServerPort(), "127.0.0.1")) return false;
  bool ok = fileExists(serial, path);
  close();
  return ok;
}

bool AdbConnection::runShell(const char* serial, const char* command, char* output, size_t capacity,
                             bool keep) {
  if (!command || !selectTransport(serial)) return false;
  std::string request = formatCut(SHELL_REQUEST_SIZE, "shell:%s", command);
  if (!sendRequest(request.c_str())) return false;
  // With an output buffer the first receive waits 2 s; without one, the timeout is 0, so there is
  // a single poll and it ends at once.
  return readToEnd(output, capacity, output ? 2 : 0, keep);
}

bool AdbConnection::runShellLauncher(const char* serial, const char* command, char* output,
                                     size_t capacity) {
  if (!connect(adbServerPort(), "127.0.0.1")) return false;
  bool ok = runShell(serial, command, output, capacity, false);
  close();
  return ok;
}

bool AdbConnection::readToEnd(char* output, size_t capacity, int timeoutSeconds, bool keep) {
  // The scratch buffer is at least 4096 bytes, so each receive drains a sizeable chunk; bytes
  // beyond `space` are dropped, but reading continues so the stream is consumed.
  std::vector<char> scratch(std::max<size_t>(4096, capacity));
  // The last byte stays the caller's zero, so the output is always a text.
  size_t space = (output && capacity > 0) ? capacity - 1 : 0;
  size_t filled = 0;
  int timeout = std::max(timeoutSeconds, 0);
  for (;;) {
    size_t n = scratch.size();
    bool timedOut = false;
    // A time-out means silence, which ends collection successfully; any other failure counts as
    // success only if the socket is still open.
    if (!receive(scratch.data(), &n, timeout, &timedOut)) return timedOut || isOpen();
    // n == 0 means the server closed; a zero timeout means this was the final poll.
    bool last = (n == 0 || timeout == 0);
    if (output && space > 0) {
      size_t take = std::min(n, space);
      std::memcpy(output + filled, scratch.data(), take);
      filled += take;
      space -= take;
    }
    // Halving 2 gives 1, then 0, so at most three receives happen before `last` ends the loop.
    if (!keep) timeout >>= 1;
    if (last) return true;
  }
}

bool AdbConnection::addForward(const char* serial, int pcPort, int phonePort) {
  if (!serial) return false;
  std::string request =
      formatCut(FORWARD_REQUEST_SIZE, "host-serial:%s:forward:tcp:%d;tcp:%d", serial, pcPort, phonePort);
  if (!connect(adbServerPort(), "127.0.0.1")) return false;
  bool ok = sendRequest(request.c_str());
  close();
  return ok;
}

}  // namespace tavrin
