#pragma once

#include <functional>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "client/net/IIoCallback.h"
#include "client/net/IListenerCallback.h"
#include "client/net/TcpClient.h"
#include "common/Ports.h"
#include "common/protocol/EventMessage.h"

namespace tavrin {

// The client end of the phone's event channel (common/protocol/EventMessage.h).
// Messages are handed to the listeners registered for their type, on the
// channel's reader thread. The client never writes on the channel.
class EventListener : public IIoCallback {
 public:
  static constexpr uint32_t HEADER_SIZE = EVENT_HEADER_SIZE;
  static constexpr uint32_t MAX_MESSAGE = EVENT_MAX_MESSAGE;
  static constexpr int MESSAGES_PER_WAKE = 64;

  EventListener();
  ~EventListener() override;

  // Registers the player for MSG_ROTATION, connects and starts reading.
  NetStatus connect(const char* host, IListenerCallback* player, int port = EVENT_PORT);
  // Asked while the connect waits; yes gives it up.
  void setConnectCancel(std::function<bool()> cancelled) { client_.setConnectCancel(std::move(cancelled)); }
  void registerListener(int32_t type, IListenerCallback* listener);
  // Removes every registration of `listener`. Once it returns, no call into
  // the listener is running or will start, so its owner may destroy it.
  void unregisterListener(IListenerCallback* listener);

  // Ends the connection and its reader; connect may follow for a new one.
  void disconnect();
  // Called on the reader thread when the phone closes the channel (not
  // after disconnect or a refused message). Set before connect. Replacing
  // it waits for a running call, so an owner may clear it and go while the
  // channel lives on.
  void setClosedHandler(std::function<void()> closed);

  // The payload of the message being dispatched (reader thread).
  const std::vector<uint8_t>& payload() const { return payload_; }
  // Set once a length below the header size (or absurdly large) arrived; the
  // channel is then closed, since message boundaries are lost.
  bool refused() const { return refused_.load(); }

  void onConnected() override {}
  void onDataReady() override;
  void onStopped() override {}
  void onDisconnected(int) override;

 private:
  void dispatch();

  std::vector<uint8_t> payload_;
  // Held across each dispatch, so unregistering waits for a running call.
  std::mutex listenersLock_;
  std::multimap<int32_t, IListenerCallback*> listeners_;  // guarded by listenersLock_
  TcpClient client_;
  uint8_t header_[HEADER_SIZE] = {};
  size_t headerReceived_ = 0;  // bytes of header_ that have arrived
  bool haveHeader_ = false;
  uint32_t length_ = 0;
  int32_t type_ = 0;
  size_t received_ = 0;
  std::atomic<bool> refused_{false};
  std::function<void()> closed_;  // guarded by listenersLock_
};

}  // namespace tavrin
