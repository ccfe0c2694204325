#include "client/session/PhoneReconnect.h"

#include "client/events/UserEvents.h"

namespace tavrin {

void PhoneReconnect::lose() {
  hooks_.drop();
  if (hooks_.tellLost()) {
    state_ = State::Waiting;
    return;
  }
  // Nobody will bring the phone back.
  state_ = State::GivenUp;
  hooks_.giveUp();
}

void PhoneReconnect::onStreamClosed() {
  // The video and the event channel both end with a pulled cable: one loss.
  if (state_ != State::Connected) return;
  lose();
}

bool PhoneReconnect::onUserEvent(int32_t code, intptr_t data1, intptr_t) {
  if (code == EVT_INPUT_LOST) {
    // Taps would go nowhere while the picture goes on: the same loss.
    if (state_ == State::Connected && data1 == connection_) lose();
    return true;
  }
  if (code == EVT_CHANNEL_CLOSED) {
    if (state_ == State::Connected && channelRetries_ < MAX_CHANNEL_RETRIES) {
      ++channelRetries_;
      hooks_.retryChannelLater();
    }
    return true;
  }
  if (code == EVT_CHANNEL_RETRY) {
    if (state_ == State::Connected) hooks_.reopenChannel();
    return true;
  }
  if (code != EVT_RECONNECT) return false;
  std::optional<StartParams> params = hooks_.takeParams();
  if (state_ != State::Waiting || !params) return true;
  ++connection_;
  if (hooks_.reconnect(*params)) {
    state_ = State::Connected;
    ++reconnections_;
    channelRetries_ = 0;
    return true;
  }
  // Half-open connections go; the launcher tries again.
  lose();
  return true;
}

}  // namespace tavrin
