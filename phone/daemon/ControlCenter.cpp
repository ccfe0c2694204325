/*
 * Runs the daemon's command server on a single thread. init opens the listening socket, and run
 * polls it together with at most one accepted client. work reads one command header and passes it
 * to handleDaemonCommand, then sends the reply word and closes the client. Both descriptors live
 * in atomics, so stop() on another thread can take each one by swapping in -1 and shutting it
 * down. run re-reads the atomics on every pass.
 */
#include "phone/daemon/ControlCenter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/protocol/DaemonProtocol.h"
#include "phone/daemon/DaemonLog.h"
#include "platform/Log.h"
#include "platform/net/ListenAddress.h"
#include "platform/net/Socket.h"

namespace tavrin {

namespace {

void closeSocket(std::atomic<int>& slot) {
  // exchange(-1) hands the descriptor to exactly one caller, so stop() and closeClient() racing
  // never close the same fd twice. A slot already at -1 gives an empty UniqueFd and does nothing.
  UniqueFd fd(slot.exchange(-1));
  if (fd) shutdown(fd.get(), SHUT_RDWR);
}

// accept() errors that concern only the connection being accepted.
bool isTransientAcceptError(int error) {
  switch (error) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

}  // namespace

ControlCenter::~ControlCenter() { stop(); }

bool ControlCenter::init() {
  // Close-on-exec (as listenTcp makes it): the programs we start must not keep the command port.
  ListenOptions options;
  options.backlog = 5;
  options.sendTimeout = std::chrono::seconds(1);
  options.noDelay = true;
  options.noLinger = true;
  const ListenAddress address = phoneListenAddress();
  if (!address.valid) logLine(DAEMON_LOG_TAG, "%s is no address, listening on loopback.", LISTEN_ADDRESS_VARIABLE);
  options.address = address.address;
  // port_ is narrowed to 16 bits here, so a port above 65535 would wrap.
  Connection server = listenTcp(uint16_t(port_), options);
  if (!server.fd) {
    logLine(DAEMON_LOG_TAG, "%s failed: %s", server.error.call, std::strerror(server.error.code));
    return false;
  }
  // From here the atomic owns the descriptor, and closeSocket is what closes it.
  listenSocket_ = server.fd.release();
  return true;
}

void ControlCenter::stop() {
  stopFlag_ = true;
  closeSocket(clientSocket_);
  closeSocket(listenSocket_);
}

void ControlCenter::closeClient() { closeSocket(clientSocket_); }

bool ControlCenter::run() {
  while (!stopFlag_) {
    pollfd fds[2];
    nfds_t count = 0;
    // Snapshots taken each pass: a stop() that already ran leaves -1, which ends the loop.
    int listenFd = listenSocket_;
    int clientFd = clientSocket_;
    if (listenFd < 0) break;
    fds[count++] = {listenFd, POLLIN, 0};
    if (clientFd >= 0) fds[count++] = {clientFd, POLLIN, 0};
    logLine(DAEMON_LOG_TAG, "select ...");
    // No timeout: the wait ends on client data or hangup, a new connection, a signal, or the
    // sockets being shut down by stop().
    int r = poll(fds, count, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      logLine(DAEMON_LOG_TAG, "ControlCenter error: %d, exit.", errno);
      return false;
    }
    // A stop() during the wait must not start serving a command.
    if (stopFlag_) break;
    // The connection that is already here goes first.
    if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      logLine(DAEMON_LOG_TAG, "work...");
      // Hangup and error also go to work, whose read then fails, so the dead client is still
      // answered with failure and closed.
      work();
    }
    if (fds[0].revents & POLLIN) {
      int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        // Only that one connection failed, so the server goes back to polling.
        if (isTransientAcceptError(errno)) continue;
        logLine(DAEMON_LOG_TAG, "ControlCenter error: %d, exit.", errno);
        return false;
      }
      // A connection that never sent its command gives way to the new one,
      // rather than being forgotten with its socket still open.
      closeClient();
      clientSocket_ = client;
    }
  }
  return true;
}

// The deadline is shared by every read of one command. For example, with a 2000 ms timeout and a
// header that took 1500 ms, the payload gets only the remaining 500 ms. A poll timeout loops back
// so that the check on the remaining time reports the failure. recv returning 0 (peer closed)
// fails at once.
bool ControlCenter::readAll(void* data, size_t size, std::chrono::steady_clock::time_point deadline) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      logLine(DAEMON_LOG_TAG, "command incomplete, connection dropped.");
      return false;
    }
    pollfd ready{clientSocket_, POLLIN, 0};
    int r = poll(&ready, 1, int(left));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) continue;
    ssize_t n = recv(clientSocket_, p, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool ControlCenter::sendAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
    ssize_t n = send(clientSocket_, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

void ControlCenter::work() {
  // Taken once, before the header read, so header and payload together must fit in
  // commandTimeout_.
  const auto deadline = std::chrono::steady_clock::now() + commandTimeout_;
  uint8_t header[DAEMON_HEADER_SIZE];
  bool ok = false;
  if (readAll(header, sizeof header, deadline)) {
    uint32_t command = readLe32(header);  // the length word is not used
    logLine(DAEMON_LOG_TAG, "Do work, CMD:0x%08X", command);
    // The reader lambda carries the same deadline into the payload reads.
    ok = handleDaemonCommand(
        command, [this, deadline](void* data, size_t size) { return readAll(data, size, deadline); }, programs_);
  }
  logLine(DAEMON_LOG_TAG, ok ? "Do work success." : "Do work failed.");
  // Sent even when the header never arrived. Its result is ignored because the connection is
  // closed next either way.
  sendAll(ok ? DAEMON_REPLY_SUCCESS : DAEMON_REPLY_FAILURE, DAEMON_REPLY_SIZE);
  closeClient();
}

}  // namespace tavrin
