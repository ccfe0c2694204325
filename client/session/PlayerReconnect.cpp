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
#include "client/session/ControlSingletons.h"
#include "client/session/TavrinPlayer.h"
#include "client/window/VideoLayer.h"
#include "common/Ports.h"
#include "platform/Log.h"

namespace tavrin {

namespace {
constexpr const char* LOG_TAG = "TavrinMirrorClient";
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
      [] {
        messageBoard().dismiss();
        showMessage(STREAM_LOST_NOTICE, UINT32_MAX, true);
      },
  });
  window_->setStreamClosedHandler([this] { reconnect_->onStreamClosed(); });
  window_->addCallback(reconnect_.get());
}

void TavrinPlayer::dropPhone() {
  logFileLine(LOG_TAG, "phone lost: waiting for it to come back");
  producer_.stop();
  if (channel_) channel_->disconnect();
  // Fingers held when the phone went are not pressed again on its return.
  touchDevice().forgetContacts();
  phoneController().reset();
  unbindInputHelper();
  if (window_ && window_->renderer()) {
    if (auto* video = dynamic_cast<VideoLayer*>(window_->renderer()->layer(LayerSlot::Video))) video->setDimmed(true);
    window_->renderer()->invalidate();
  }
  messageBoard().dismiss();
  showMessage(WAITING_FOR_PHONE_NOTICE, UINT32_MAX, true);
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
  producer_.setConnectCancel(closing);
  bool videoUp = producer_.start(params_.host);
  int cause = errno;
  producer_.setConnectCancel({});
  if (!videoUp) {
    logFileLine(LOG_TAG, "reconnect: video stream %s:%d not reached: %s", params_.host, VIDEO_PORT,
                std::strerror(cause));
    return false;
  }
  if (channel_) {
    channel_->unregisterListener(this);
    channel_->setConnectCancel(closing);
    bool channelUp = channel_->connect(params_.host, this);
    cause = errno;
    channel_->setConnectCancel({});
    if (!channelUp) {
      logFileLine(LOG_TAG, "reconnect: event channel %s:%d not reached: %s", params_.host, EVENT_PORT,
                  std::strerror(cause));
      return false;
    }
  }
  if (phoneController().init(&params_)) {
    if (!controllerListening_) window_->addCallback(&phoneController());
    controllerListening_ = true;
  } else {
    logFileLine(LOG_TAG, "reconnect: input helper not bound to %s:%d", params_.host, params_.daemonPort);
  }
  window_->resumeStream();
  messageBoard().dismiss();
  // Lays the window out for the phone's orientation now; the picture stays
  // dimmed until the first fresh one arrives.
  pushUserEvent(EVT_ROTATION, params_.displayRotation, 0);
  return true;
}

}  // namespace tavrin
