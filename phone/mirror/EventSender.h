#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/protocol/EventMessage.h"
#include "phone/mirror/SocketServer.h"

namespace tavrin::mirror {

// The server side of the event channel (common/protocol/EventMessage.h); one
// per process, held by the program's entry and handed to the session.
class EventSender {
 public:
  // Opens the event port and waits for the one client.
  bool init(int port);
  bool waitForConnection();
  bool sendRotation(uint8_t rotation);
  void close();

 private:
  std::unique_ptr<ISocketServer> server_;
};

}  // namespace tavrin::mirror
