#include "client/net/EventListener.h"

#include <algorithm>

namespace tavrin {

EventListener::EventListener() { client_.setCallback(this); }

EventListener::~EventListener() = default;

void EventListener::registerListener(int32_t type, IListenerCallback* listener) {
  std::lock_guard guard(listenersLock_);
  listeners_.emplace(type, listener);
}

void EventListener::unregisterListener(IListenerCallback* listener) {
  std::lock_guard guard(listenersLock_);
  std::erase_if(listeners_, [listener](const auto& entry) { return entry.second == listener; });
}

NetStatus EventListener::connect(const char* host, IListenerCallback* player, int port) {
  // Registered before the reader starts, so the first message already finds it.
  if (player) registerListener(MSG_ROTATION, player);
  return client_.start(port, host);
}

void EventListener::disconnect() {
  client_.stop();
  // The next connection starts at a message boundary.
  haveHeader_ = false;
  headerReceived_ = 0;
  length_ = 0;
  type_ = 0;
  received_ = 0;
  payload_.clear();
}

void EventListener::setClosedHandler(std::function<void()> closed) {
  std::lock_guard guard(listenersLock_);
  closed_ = std::move(closed);
}

void EventListener::onDisconnected(int) {
  std::lock_guard guard(listenersLock_);
  if (closed_) closed_();
}

void EventListener::onDataReady() {
  // Whatever has arrived is read now, partial headers included: a reader that
  // waits for "enough" bytes without taking any is woken again at once and
  // spins. A bounded number of messages per call keeps a flood from holding
  // the reader past a stop.
  for (int messages = 0; messages < MESSAGES_PER_WAKE; ++messages) {
    if (!haveHeader_) {
      size_t want = HEADER_SIZE - headerReceived_;
      if (!client_.read(header_ + headerReceived_, &want) || want == 0) return;
      headerReceived_ += want;
      if (headerReceived_ < HEADER_SIZE) return;
      headerReceived_ = 0;
      auto parsed = parseEventHeader(header_);
      if (!parsed) {
        refused_ = true;
        client_.closeConnection();
        return;
      }
      length_ = parsed->length;
      type_ = parsed->type;
      haveHeader_ = true;
      payload_.assign(length_ - HEADER_SIZE, 0);
      received_ = 0;
    }
    while (received_ < payload_.size()) {
      size_t want = payload_.size() - received_;
      if (!client_.read(payload_.data() + received_, &want) || want == 0) break;
      received_ += want;
    }
    if (received_ < payload_.size()) return;  // the rest is on its way
    haveHeader_ = false;
    dispatch();
  }
}

void EventListener::dispatch() {
  if (type_ == 0) return;
  std::lock_guard guard(listenersLock_);
  auto range = listeners_.equal_range(type_);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second) it->second->onMessage(type_);
}

}  // namespace tavrin
