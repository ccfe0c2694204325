/*
 * Wraps a TcpServer as the event channel: init opens the port, waitForConnection accepts the one
 * client, sendRotation writes a rotation message and close shuts the server.
 */
#include "phone/mirror/EventSender.h"

#include "phone/mirror/TcpServer.h"

namespace tavrin::mirror {

bool EventSender::init(int port) {
  server_ = std::make_unique<TcpServer>();
  if (server_->open(port)) return true;
  // A failed open drops the server, so every later call returns false or does nothing.
  server_.reset();
  return false;
}

bool EventSender::waitForConnection() { return server_ && server_->waitForClient(); }

bool EventSender::sendRotation(uint8_t rotation) {
  if (!server_) return false;
  auto message = rotationMessage(rotation);
  // Succeeds only when the whole message went out in one send.
  return server_->send(message.data(), message.size()) == int64_t(message.size());
}

void EventSender::close() {
  if (server_) server_->close();
}

}  // namespace tavrin::mirror
