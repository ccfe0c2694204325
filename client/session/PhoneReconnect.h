#pragma once

#include <functional>
#include <optional>

#include "client/events/IEventCallback.h"
#include "common/StartParams.h"

namespace tavrin {

// What a session started by `tavrin` does when the phone goes away: it ends
// the phone's connections but keeps the window, tells the launcher, and opens
// the connections anew when the launcher says the phone is back. A session
// without a launcher to tell shows the loss as final.
//
//   connected --stream closed--> drop, tell launcher --> waiting
//   waiting   --EVT_RECONNECT--> reconnect: ok --> connected
//                                           fails --> drop, tell again
//   connected --EVT_CHANNEL_CLOSED--> the event channel alone, again after
//                                     a pause (the video tells a real loss)
//   connected --EVT_INPUT_LOST of this connection--> drop, tell launcher
//
// Main thread only. The steps are hooks, so the decisions are tested alone.
class PhoneReconnect : public IEventCallback {
 public:
  struct Hooks {
    std::function<void()> drop;                         // end the phone's connections, keep the window
    std::function<bool(const StartParams&)> reconnect;  // open them anew with these values
    std::function<bool()> tellLost;                     // false: no launcher listens any more
    std::function<std::optional<StartParams>()> takeParams;
    std::function<void()> giveUp;                       // the loss is final
    std::function<void()> retryChannelLater;            // EVT_CHANNEL_RETRY after a pause
    std::function<void()> reopenChannel;                // the event channel alone, anew
  };
  // Tries at the event channel alone per connection: through adb's forward a
  // channel opened before the capture server listens is taken and dropped.
  static constexpr int MAX_CHANNEL_RETRIES = 10;

  explicit PhoneReconnect(Hooks hooks) : hooks_(std::move(hooks)) {}

  // The video stream or the event channel ended.
  void onStreamClosed();
  // EVT_RECONNECT: the launcher prepared the phone again.
  bool onUserEvent(int32_t code, intptr_t data1, intptr_t data2) override;

  // The phone's connection now: 0 the first, one more from the start of
  // each reconnection. An input daemon's loss names the connection it
  // served, so a late one from an earlier connection is no loss.
  intptr_t connection() const { return connection_; }
  bool waiting() const { return state_ == State::Waiting; }
  bool givenUp() const { return state_ == State::GivenUp; }
  int reconnections() const { return reconnections_; }

 private:
  enum class State { Connected, Waiting, GivenUp };
  void lose();

  Hooks hooks_;
  State state_ = State::Connected;
  int reconnections_ = 0;
  int channelRetries_ = 0;
  intptr_t connection_ = 0;
};

}  // namespace tavrin
