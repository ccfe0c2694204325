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

bool EventListener::connect(const char* host, IListenerCallback* player, int port) {
  // Registered before the reader starts, so the first message already finds it.
  if (player) registerListener(MSG_ROTATION, player);
  if (!client_.start(port, host)) return false;
  client_.setReadLowWater(HEADER_SIZE);
  return true;
}

void EventListener::disconnect() {
  client_.stop();
  // The next connection starts at a message boundary.
  haveHeader_ = false;
  length_ = 0;
  type_ = 0;
  received_ = 0;
  payload_.clear();
}

void EventListener::onDisconnected(int) {
  if (closed_) closed_();
}

void EventListener::onDataReady() {
  if (!haveHeader_) {
    // Wait for the whole header: reading the length alone and failing on the
    // type would lose the message's boundary.
    if (client_.bytesAvailable() < HEADER_SIZE) return;
    uint8_t header[HEADER_SIZE];
    size_t got = HEADER_SIZE;
    if (!client_.read(header, &got) || got != HEADER_SIZE) return;
    auto parsed = parseEventHeader(header);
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
  if (received_ < payload_.size()) {
    // The rest of the payload is on its way; sleep until it is all there.
    client_.setReadLowWater(int(std::min<size_t>(payload_.size() - received_, 65536)));
    return;
  }
  haveHeader_ = false;
  client_.setReadLowWater(HEADER_SIZE);
  dispatch();
}

void EventListener::dispatch() {
  if (type_ == 0) return;
  std::lock_guard guard(listenersLock_);
  auto range = listeners_.equal_range(type_);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second) it->second->onMessage(type_);
}

}  // namespace tavrin
