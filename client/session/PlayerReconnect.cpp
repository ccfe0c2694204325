// The part of the session that lets the window outlive the phone: a pulled
// cable or a phone daemon that ended, then the phone prepared again by tavrin.
#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/control/InputHelperBinding.h"
#include "client/events/UserEvents.h"
#include "client/net/EventListener.h"
#include "client/overlay/MessageBoard.h"
#include "client/control/PhoneController.h"
#include "client/control/VirtualTouchDevice.h"
#include "client/session/TavrinPlayer.h"
#include "client/window/VideoLayer.h"
#include "common/Ports.h"
#include "platform/Log.h"

namespace tavrin {

namespace {
constexpr const char* LOG_TAG = "TavrinMirrorClient";
constexpr std::chrono::milliseconds CHANNEL_OPENS_AFTER{250};
constexpr int VIDEO_ATTEMPTS = 20;
constexpr std::chrono::milliseconds FIRST_BYTES_WITHIN{3000};
}

void TavrinPlayer::setUpReconnection() {
  const char* path = std::getenv(LauncherLink::SOCKET_VARIABLE);
  if (!path || !*path) return;
  if (!link_.open(path)) {
    logFileLine(LOG_TAG, "reconnection: no launcher listens at %s: %s", path, std::strerror(errno));
    return;
  }
  reconnect_ = std::make_unique<PhoneReconnect>(PhoneReconnect::Hooks{
      [this] { dropPhone(); },
      [this](const StartParams& fresh) { return reconnectPhone(fresh); },
      [this] { return link_.sendLost(); },
      [this] { return link_.takeReconnect(); },
      [this] {
        board_.dismiss();
        board_.post(tr(STREAM_LOST_NOTICE), UINT32_MAX, true);
      },
      [] {
        SDL_AddTimer(
            Uint32(CHANNEL_OPENS_AFTER.count()),
            [](Uint32, void*) -> Uint32 {
              pushUserEvent(EVT_CHANNEL_RETRY, 0, 0);
              return 0;
            },
            nullptr);
      },
      [this] { reopenChannel(); },
  });
  window_->setStreamClosedHandler([this] { reconnect_->onStreamClosed(); });
  window_->addCallback(reconnect_.get());
}

void TavrinPlayer::watchInputDaemon() {
  // The helper's own start over USB (no host or port) has nothing to watch here.
  if (!reconnect_ || !params_.host[0] || params_.daemonPort <= 0 || params_.daemonPort > 65535) return;
  const intptr_t connection = reconnect_->connection();
  if (!inputWatch_.start(params_.host, uint16_t(params_.daemonPort),
                         [connection] { pushUserEvent(EVT_INPUT_LOST, connection, 0); }))
    logFileLine(LOG_TAG, "input daemon not watched: no thread for it");
}

void TavrinPlayer::dropPhone() {
  logFileLine(LOG_TAG, "phone lost: waiting for it to come back");
  producer_.stop();
  if (channel_) channel_->disconnect();
  // Fingers held when the phone went are not pressed again on its return.
  touch_.forgetContacts();
  warmUp_.cancel();
  inputWatch_.stop();
  controller_.reset();
  unbindInputHelper();
  // Lost by its input daemon the stream did not end by itself; a close
  // during the wait still ends the session as a lost video.
  if (window_) window_->endStream();
  if (window_ && window_->renderer()) {
    if (auto* video = dynamic_cast<VideoLayer*>(window_->renderer()->layer(LayerSlot::Video))) video->setDimmed(true);
    window_->renderer()->invalidate();
  }
  board_.dismiss();
  board_.post(tr(WAITING_FOR_PHONE_NOTICE), UINT32_MAX, true);
}

void TavrinPlayer::reopenChannel() {
  if (!channel_) return;
  channel_->disconnect();
  channel_->unregisterListener(this);
  if (NetStatus channel = channel_->connect(params_.host, this); !channel)
    logFileLine(LOG_TAG, "reconnect: event channel %s:%d not reached again: %s", params_.host, EVENT_PORT,
                channel.error().text().c_str());
}

bool TavrinPlayer::reconnectPhone(const StartParams& fresh) {
  if (!window_) return false;
  // The phone's display as it is now; the video keeps the session's size,
  // which the layers and handlers were made for.
  std::memcpy(params_.host, fresh.host, sizeof params_.host);
  params_.daemonPort = fresh.daemonPort;
  params_.displayWidth = fresh.displayWidth;
  params_.displayHeight = fresh.displayHeight;
  params_.displayRotation = fresh.displayRotation;
  logFileLine(LOG_TAG, "phone back: reconnecting to %s (display %dx%d, rotation %d)", params_.host,
              params_.displayWidth, params_.displayHeight, params_.displayRotation);

  auto closing = [this] { return window_ && window_->closeRequested(); };
  // adb's forward takes a connection even before the capture server the
  // launcher just started listens, and then drops it; and that server sends
  // nothing before its event channel has a client too. So both are tried
  // again until pictures come, and such early ends are not losses.
  bool videoUp = false;
  NetError cause;
  producer_.setQuietEarlyClose(true);
  channelQuiet_ = true;
  for (int attempt = 0; attempt < VIDEO_ATTEMPTS && !videoUp && !closing(); ++attempt) {
    if (attempt > 0 && window_->waitForClose(CHANNEL_OPENS_AFTER)) break;
    producer_.setConnectCancel(closing);
    NetStatus connected = producer_.start(params_.host);
    producer_.setConnectCancel({});
    if (!connected) {
      cause = connected.error();
      continue;
    }
    // The capture server opens its event channel once the video has its client.
    if (window_->waitForClose(CHANNEL_OPENS_AFTER)) break;
    if (producer_.closedEarly()) {
      producer_.stop();
      cause = NetError{ECONNRESET, "first bytes"};
      continue;
    }
    auto deadline = std::chrono::steady_clock::now() + FIRST_BYTES_WITHIN;
    bool channelOpen = false;
    while (!producer_.receivedData() && !producer_.closedEarly() && std::chrono::steady_clock::now() < deadline) {
      if (!channelOpen || channelClosedEarly_.exchange(false)) {
        if (channel_) {
          channel_->disconnect();
          channel_->unregisterListener(this);
          // Whether the phone is back is the video's to say.
          (void)channel_->connect(params_.host, this);
        }
        channelOpen = true;
      }
      if (window_->waitForClose(std::chrono::milliseconds(20))) break;
    }
    videoUp = producer_.receivedData();
    if (!videoUp) {
      cause = NetError{producer_.closedEarly() ? ECONNRESET : ETIMEDOUT, "first bytes"};
      producer_.stop();
      if (channel_) channel_->disconnect();
    }
  }
  producer_.setQuietEarlyClose(false);
  channelQuiet_ = false;
  // An end right after the first bytes is posted as usual.
  if (videoUp && producer_.closedEarly()) pushUserEvent(EVT_STREAM_CLOSED, 1, 0);
  if (videoUp && channelClosedEarly_.exchange(false)) pushUserEvent(EVT_CHANNEL_CLOSED, 0, 0);
  if (!videoUp) {
    logFileLine(LOG_TAG, "reconnect: no video from %s:%d: %s", params_.host, VIDEO_PORT,
                cause ? cause.text().c_str() : "window closed");
    return false;
  }
  if (controller_.init(&params_)) {
    if (!controllerListening_) window_->addCallback(&controller_);
    controllerListening_ = true;
    watchInputDaemon();
  } else {
    logFileLine(LOG_TAG, "reconnect: input helper not bound to %s:%d", params_.host, params_.daemonPort);
  }
  window_->resumeStream();
  board_.dismiss();
  // Lays the window out for the phone's orientation now; the picture stays
  // dimmed until the first fresh one arrives.
  pushUserEvent(EVT_ROTATION, params_.displayRotation, 0);
  return true;
}

}  // namespace tavrin
