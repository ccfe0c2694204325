/*
 * Serves one video client over TCP. open() binds a listener with a one-second send time-out and
 * TCP_NODELAY, waitForClient() blocks until a client is accepted, and receive() and send() then
 * work only on that client. Until a client is accepted, both return -1. open() and close() drop
 * both sockets, so every open starts from nothing.
 */
#include "phone/mirror/TcpServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "phone/mirror/MirrorLog.h"
#include "platform/net/ListenAddress.h"
#include "platform/net/Socket.h"

namespace tavrin::mirror {

TcpServer::~TcpServer() { close(); }

bool TcpServer::open(int port) {
  // Called first so that a repeated open() lets go of the old listener and client before binding
  // again.
  close();
  ListenOptions options;
  options.sendTimeout = std::chrono::seconds(1);
  options.noDelay = true;
  const ListenAddress address = phoneListenAddress();
  // An invalid result only adds a log line; its address field is still what goes to listenTcp.
  if (!address.valid) MIRROR_LOG("%s is no address, listening on loopback.", LISTEN_ADDRESS_VARIABLE);
  options.address = address.address;
  Connection server = listenTcp(uint16_t(port), options);
  // listenTcp signals failure with an empty descriptor and carries the reason in its error.
  if (!server.fd) {
    MIRROR_LOG("listen on port %d failed: %s", port, server.error.text().c_str());
    return false;
  }
  listenSocket_ = std::move(server.fd);
  return true;
}

bool TcpServer::waitForClient() {
  if (!listenSocket_) return false;
  int fd;
  do {
    // A signal interrupting accept is retried; any other error makes the call return false.
    fd = accept4(listenSocket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // Only one client is held; a later accept replaces the previous descriptor.
  clientSocket_.reset(fd);  // with the listener's send time-out and TCP_NODELAY
  return true;
}

int64_t TcpServer::receive(uint8_t* buffer, size_t length) {
  if (!clientSocket_) return -1;
  ssize_t n;
  do {
    // Returns recv's own count, so 0 means the peer closed and -1 is an error other than EINTR.
    n = recv(clientSocket_.get(), buffer, length, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

int64_t TcpServer::send(const uint8_t* buffer, size_t length) {
  if (!clientSocket_) return -1;
  size_t sent = 0;
  // send may write only part of the buffer, so it loops until every byte is out. MSG_NOSIGNAL
  // turns a closed peer into a -1 instead of SIGPIPE.
  while (sent < length) {
    ssize_t n = ::send(clientSocket_.get(), buffer + sent, length - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A time-out (the client stopped reading for a second) fails too.
    if (n <= 0) return -1;
    sent += size_t(n);
  }
  return int64_t(sent);
}

void TcpServer::close() {
  // The client is dropped before the listener.
  clientSocket_.reset();
  listenSocket_.reset();
}

}  // namespace tavrin::mirror
