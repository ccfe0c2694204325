#include "client/session/TavrinPlayer.h"

#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "client/control/InputHelperBinding.h"
#include "client/events/UserEvents.h"
#include "client/keymap/GameControlManager.h"
#include "client/net/EventListener.h"
#include "client/overlay/MessageBoard.h"
#include "client/overlay/MenuBar.h"
#include "client/overlay/MessageLayer.h"
#include "client/overlay/SideBar.h"
#include "client/control/PhoneController.h"
#include "client/control/VirtualTouchDevice.h"
#include "client/tools/Recorder.h"
#include "client/window/VideoLayer.h"
#include "common/Ports.h"
#include "common/ProgramPath.h"
#include "platform/Log.h"
#include "platform/ThreadSignalStack.h"

namespace tavrin {

namespace {
constexpr const char* LOG_TAG = "TavrinMirrorClient";
// Linux key codes the menu bar's buttons need.
constexpr int32_t KEY_BACK = 158;
constexpr int32_t KEY_HOME = 102;
}

TavrinPlayer::TavrinPlayer(const SessionComponents& components)
    : queue_(components.queue),
      events_(components.channel),
      controller_(components.controller),
      touch_(components.touch),
      board_(components.board),
      producer_(queue_) {
  producer_.setUnitHook([this](const AccessUnit& unit) { tools_.recorder().write(unit, Recorder::Clock::now()); });
}

TavrinPlayer::~TavrinPlayer() {
  // The channel's reader thread must not find a destroyed player.
  if (channel_) {
    channel_->setClosedHandler({});
    channel_->unregisterListener(this);
  }
  producer_.stop();
}

bool TavrinPlayer::init(const StartParams& params) {
  if (!startParamsAcceptable(params)) {
    logFileLine(LOG_TAG, "init: parameters rejected (host, display width or video width)");
    return false;
  }
  params_ = params;
  window_ = SDLWindow::createWindow();
  if (!window_) {
    logFileLine(LOG_TAG, "init: window not created: %s", SDL_GetError());
    return false;
  }
  windowAlive_ = true;
  // The window's key combinations come before anything that forwards keys.
  window_->addCallback(&tools_.shortcuts());
  // Files dropped on the window go to the phone through adb, which reaches
  // it over USB only (the forwards arrive on this computer's loopback).
  tools_.enableDrops(programPath("adbtool/adb"), std::strcmp(params_.host, "127.0.0.1") == 0);
  // A frozen picture must not pass for a still phone.
  window_->setStreamClosedHandler([this] { board_.post(tr(STREAM_LOST_NOTICE), UINT32_MAX, true); });
  setUpReconnection();
  mouseHandler_ = std::make_unique<MouseEventHandler>(touch_, params_.videoWidth, params_.videoHeight);
  window_->addCallback(mouseHandler_.get());
  keyboardHandler_ = std::make_unique<KeyboardEventHandler>(controller_, window_->sdlWindow());
  window_->addCallback(keyboardHandler_.get());
  return true;
}

bool TavrinPlayer::connectPhone() {
  // A close while a connect still waits for the phone gives the start up.
  auto closing = [this] { return window_ && window_->closeRequested(); };
  producer_.setConnectCancel(closing);
  NetStatus video = producer_.start(params_.host);
  producer_.setConnectCancel({});
  if (!video) {
    if (closing()) return closedDuringStartUp("connectPhone");
    logFileLine(LOG_TAG, "connectPhone: video stream %s:%d not reached: %s", params_.host, VIDEO_PORT,
                video.error().text().c_str());
    return false;
  }
  // A close the user asked for while we waited ends the start here.
  if (window_ && window_->waitForClose(std::chrono::milliseconds(100))) return closedDuringStartUp("connectPhone");
  channel_ = &events_;
  // A waiting window learns of a phone gone quiet from either stream.
  if (reconnect_)
    channel_->setClosedHandler([this] {
      if (channelQuiet_) {
        channelClosedEarly_ = true;
        return;
      }
      logFileLine(LOG_TAG, "event channel closed by the phone");
      pushUserEvent(EVT_CHANNEL_CLOSED, 0, 0);
    });
  // The channel outlives the player: it keeps the check only while connecting.
  channel_->setConnectCancel(closing);
  NetStatus channel = channel_->connect(params_.host, this);
  channel_->setConnectCancel({});
  if (!channel) {
    if (closing()) return closedDuringStartUp("connectPhone");
    logFileLine(LOG_TAG, "connectPhone: event channel %s:%d not reached: %s", params_.host, EVENT_PORT,
                channel.error().text().c_str());
    return false;
  }
  if (window_ && window_->closeRequested()) return closedDuringStartUp("connectPhone");
  // Without the controller the session mirrors but does not forward input.
  if (controller_.init(&params_) && window_) {
    window_->addCallback(&controller_);
    controllerListening_ = true;
    watchInputDaemon();
  } else logFileLine(LOG_TAG, "connectPhone: input helper not bound to %s:%d", params_.host, params_.daemonPort);
  return true;
}

bool TavrinPlayer::createView() {
  if (!window_) return false;
  if (window_->closeRequested()) return closedDuringStartUp("createView");
  // With a phone controller whose device knows KEY_BACK and KEY_HOME, the
  // menu bar is shown.
  IADBDevice* device = controller_.device();
  bool hasMenuBar = device && device->IsKeySupported(KEY_BACK) == S_OK && device->IsKeySupported(KEY_HOME) == S_OK;
  auto video = std::make_unique<VideoLayer>(queue_);
  VideoLayer* shown = video.get();  // owned by the window from here on
  SDL_Window* sdlWindow = window_->sdlWindow();
  tools_.setHooks({[shown] { return shown->shownPicture(); },
                   [this](const std::string& text) { board_.post(text.c_str(), 4000, false); },
                   [sdlWindow] {
                     bool full = SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_FULLSCREEN;
                     SDL_SetWindowFullscreen(sdlWindow, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                   }});
  if (waitLog_.enabled())
    video->setShownHook([this](auto taken, auto waited) { waitLog_.add(taken, waited); });
  window_->setLayer(LayerSlot::Video, std::move(video));
  if (hasMenuBar) window_->setLayer(LayerSlot::MenuBar, std::make_unique<MenuBar>(controller_, board_));
  window_->setLayer(LayerSlot::SideBar, std::make_unique<SideBar>(controller_, board_));
  window_->setLayer(LayerSlot::GameControl, std::make_unique<GameControlManager>(&touch_, [this](const char* text, uint32_t ms, bool sticky) { board_.post(text, ms, sticky); }));
  window_->setLayer(LayerSlot::Message, std::make_unique<CMessageLayer>(board_));
  window_->setLayer(LayerSlot::Status, tools_.makeRecordingMark());
  if (!window_->createRenderer(ViewParams{params_.videoWidth, params_.videoHeight, hasMenuBar})) {
    logFileLine(LOG_TAG, "createView: renderer not created: %s", SDL_GetError());
    return false;
  }
  window_->setIcon();
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
    logFileLine(LOG_TAG, "createView: desktop size unknown: %s", SDL_GetError());
    return false;
  }
  auto size = viewWindowSize({mode.w, mode.h}, hasMenuBar);
  if (!size || !window_->sdlWindow()) {
    logFileLine(LOG_TAG, "createView: desktop %dx%d too small", mode.w, mode.h);
    return false;
  }
  window_->setViewSize(*size);
  if (const char* full = std::getenv("TAVRIN_FULLSCREEN"); full && std::strcmp(full, "1") == 0)
    SDL_SetWindowFullscreen(window_->sdlWindow(), SDL_WINDOW_FULLSCREEN_DESKTOP);
  pushUserEvent(EVT_ROTATION, params_.displayRotation, 0);
  {
    std::lock_guard lock(rotationLock_);
    viewReady_ = true;
    // What the phone said is newer than the rotation it was launched with.
    if (pendingRotation_ >= 0) pushUserEvent(EVT_ROTATION, pendingRotation_, 0);
  }
  return true;
}

void TavrinPlayer::startWarmUpTap() {
  constexpr std::chrono::milliseconds WARM_UP_AFTER{500};
  if (!warmUp_.start(
          [this] {
            ThreadSignalStack signalStack;
            controller_.warmUpTap();
          },
          WARM_UP_AFTER))
    logFileLine(LOG_TAG, "warm-up tap: no thread for it");
}

bool TavrinPlayer::closedDuringStartUp(const char* step) {
  logFileLine(LOG_TAG, "%s: window closed before the start completed", step);
  return false;
}

bool TavrinPlayer::run() {
  if (!window_) return false;
  window_->runMainLoop();
  return !window_->streamEnded();
}

void TavrinPlayer::shutdown() {
  if (mouseHandler_) mouseHandler_->clearBounds();
  mouseHandler_.reset();
  keyboardHandler_.reset();
  // The channel lives on with its reader (the process keeps it): nothing of
  // ours may be called from it once we are gone.
  if (channel_) {
    channel_->setClosedHandler({});
    channel_->unregisterListener(this);
  }
  channel_ = nullptr;
  producer_.stop();
  link_.close();
  tools_.stop();
  tools_.setHooks({});
  windowAlive_ = false;
  if (window_) {
    window_->close();
    uint64_t drawn = window_->framesDrawn(), skipped = window_->framesSkipped();
    auto totals = queue_.totals();
    logFileLine(LOG_TAG,
                "session: %llu pictures decoded, %llu shown, %llu dropped by a full queue, "
                "%llu released unshown after waiting over %lld ms; %llu frames drawn, %llu unchanged ones skipped",
                static_cast<unsigned long long>(totals.pushed + totals.dropped),
                static_cast<unsigned long long>(totals.popped),
                static_cast<unsigned long long>(totals.dropped), static_cast<unsigned long long>(totals.stale),
                static_cast<long long>(FrameQueue::MAX_WAIT.count()), static_cast<unsigned long long>(drawn),
                static_cast<unsigned long long>(skipped));
  }
  inputWatch_.stop();
  // No warm-up tap may still use the device the unbinding releases.
  warmUp_.cancel();
  controller_.reset();
  unbindInputHelper();
}

void TavrinPlayer::onMessage(int32_t type) {
  if (type != MSG_ROTATION || !windowAlive_) return;
  const auto& payload = channel_->payload();
  if (payload.empty()) return;
  // Turning a window whose view has no size yet would orient the start-up
  // size; createView applies the latest such rotation instead.
  std::lock_guard lock(rotationLock_);
  if (!viewReady_) {
    pendingRotation_ = payload[0];
    return;
  }
  // A newer rotation replaces one not yet handled.
  replaceUserEvent(EVT_ROTATION, payload[0], 0);
}

}  // namespace tavrin
