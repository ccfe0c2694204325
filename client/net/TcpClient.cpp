/*
 * Wraps one connected TCP socket, kept in an atomic so the reader thread and owner callbacks both
 * see it become -1 when closed. start clears the stop flag, connects, calls onConnected and runs
 * readerLoop on its own thread, which polls a second at a time and calls onDataReady, where the
 * owner uses the non-blocking read and write. stop sets the flag, joins the reader, calls
 * onStopped and only then closes the socket.
 */
#include "client/net/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/SocketErrors.h"
#include "platform/ThreadSignalStack.h"
#include "platform/net/Socket.h"

namespace tavrin {

namespace {

bool waitReady(int fd, short events, int timeoutMs, short* revents) {
  pollfd p{fd, events, 0};
  int r;
  do {
    r = poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR && timeoutMs == 0);
  if (revents) *revents = p.revents;
  return r > 0;
}

}  // namespace

TcpClient::~TcpClient() { stop(); }

void TcpClient::stop() {
  // stopped_ makes a second stop, such as the destructor's after an explicit one, do nothing.
  if (stopped_) return;
  stopped_ = true;
  stopFlag_ = 1;
  if (reader_.joinable()) reader_.join();
  if (callback_) callback_->onStopped();
  closeSocket();
}

void TcpClient::closeSocket() {
  // Exchanging in -1 lets only one caller take the descriptor; shutdown ends both directions so
  // the peer sees end of stream.
  UniqueFd fd(socket_.exchange(-1));
  if (fd) shutdown(fd.get(), SHUT_RDWR);
}

void TcpClient::closeOnFatalError(int error) {
  if (isFatalSocketError(error)) closeSocket();
}

NetStatus TcpClient::connect(int port, const char* host) {
  Connection c = connectWithTimeout(host, static_cast<uint16_t>(port), CONNECT_TIMEOUT, cancelled_);
  if (!c.fd) return c.error;
  UniqueFd old(socket_.exchange(c.fd.release()));
  // A new connection lets a later stop run again.
  stopped_ = false;
  return {};
}

NetStatus TcpClient::start(int port, const char* host) {
  stopFlag_ = 0;
  if (NetStatus connected = connect(port, host); !connected) return connected;
  if (callback_) callback_->onConnected();
  try {
    reader_ = std::thread(&TcpClient::readerLoop, this);
  } catch (const std::system_error& e) {
    return NetError{e.code().value(), "reader thread"};
  }
  return {};
}

bool TcpClient::setReadLowWater(int bytes) {
  int fd = socket_.load();
  if (fd < 0 || bytes < 1) return false;
  return setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0;
}

uint32_t TcpClient::bytesAvailable() {
  int fd = socket_.load();
  int count = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &count) != 0 || count < 0) return 0;
  return static_cast<uint32_t>(count);
}

bool TcpClient::read(uint8_t* buffer, size_t* length) {
  int fd = socket_.load();
  if (fd < 0 || !buffer || !length) return false;
  short revents = 0;
  if (!waitReady(fd, POLLIN, 0, &revents)) return false;
  ssize_t n = recv(fd, buffer, *length, MSG_DONTWAIT);
  if (n < 0) {
    closeOnFatalError(errno);
    return false;
  }
  if (size_t(n) > *length) return false;
  *length = size_t(n);
  return true;
}

bool TcpClient::readAvailable(std::vector<uint8_t>& out) {
  uint32_t count = bytesAvailable();
  if (count == 0) return false;
  out.resize(count);
  size_t length = count;
  if (!read(out.data(), &length)) return false;
  out.resize(length);
  return true;
}

bool TcpClient::write(const uint8_t* buffer, size_t* length) {
  int fd = socket_.load();
  if (fd < 0 || !buffer || !length) return false;
  if (!waitReady(fd, POLLOUT, 0, nullptr)) return false;
  ssize_t n = send(fd, buffer, *length, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n < 0) {
    closeOnFatalError(errno);
    return false;
  }
  if (size_t(n) > *length) return false;
  *length = size_t(n);
  return true;
}

void TcpClient::readerLoop() {
  ThreadSignalStack signalStack;
  while (stopFlag_.load() == 0) {
    int fd = socket_.load();
    if (fd < 0) break;
    // One-second wait so a stop is seen without closing the socket under us.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    int r = poll(&p, 1, 1000);
    // A timeout or failed poll just loops, so stopFlag_ is checked at least once a second.
    if (r <= 0 || !(p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR))) continue;
    if (stopFlag_.load() != 0) break;
    int count = 0;
    // Readable with no bytes waiting, or an ioctl failure, is taken as the peer's close and
    // reported once as onDisconnected(1).
    if (ioctl(fd, FIONREAD, &count) != 0 || count <= 0) {
      if (callback_) callback_->onDisconnected(1);
      return;
    }
    if (callback_) callback_->onDataReady();
    // The peer is gone and the owner cannot use what is left (it waits for
    // bytes that will never come): that is the end of the stream too.
    if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
      int left = 0;
      int now = socket_.load();
      // -1 here means the owner called closeConnection inside onDataReady, so the loop ends
      // without onDisconnected.
      if (now < 0) break;
      // After a hangup, an owner that took nothing (e.g. 3 bytes waiting while it needs 4, still
      // 3) can never be helped by more data, so this is reported as a disconnect.
      if (ioctl(now, FIONREAD, &left) != 0 || left == count) {
        if (callback_) callback_->onDisconnected(1);
        return;
      }
    }
  }
}

}  // namespace tavrin
