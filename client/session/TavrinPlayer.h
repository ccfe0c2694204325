#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "client/control/KeyboardEventHandler.h"
#include "client/control/MouseEventHandler.h"
#include "client/net/DaemonWatch.h"
#include "client/net/IListenerCallback.h"
#include "client/session/LauncherLink.h"
#include "client/session/PhoneReconnect.h"
#include "client/tools/SessionTools.h"
#include "client/video/FrameProducer.h"
#include "client/video/FrameQueue.h"
#include "client/video/PictureWaitLog.h"
#include "client/window/SDLWindow.h"
#include "common/RunDelayed.h"
#include "common/StartParams.h"
#include "common/Text.h"

namespace tavrin {

class EventListener;
class MessageBoard;
class PhoneController;
class VirtualTouchDevice;

// What the session works with and does not own: the program's entry makes
// them and hands them in, so the player never goes looking for them.
struct SessionComponents {
  FrameQueue& queue;
  // Outlives the player: its reader thread may still deliver while the player goes.
  EventListener& channel;
  PhoneController& controller;
  VirtualTouchDevice& touch;
  MessageBoard& board;
};

// The notice shown when the phone's video stream ends.
constexpr const char* STREAM_LOST_NOTICE = N_("The video connection was lost.");
// Shown over the dimmed last picture while `tavrin` waits for the phone to come back.
constexpr const char* WAITING_FOR_PHONE_NOTICE = N_("The phone was disconnected. Waiting for it to come back...");

// The session object: owns the window, the video producer and the input
// handlers, and turns the run's outcome into the exit code.
class TavrinPlayer : public IListenerCallback {
 public:
  explicit TavrinPlayer(const SessionComponents& components);
  ~TavrinPlayer() override;
  TavrinPlayer(const TavrinPlayer&) = delete;
  TavrinPlayer& operator=(const TavrinPlayer&) = delete;

  // Validates and stores the parameters, creates the window.
  bool init(const StartParams& params);
  // Video stream, event channel, phone controller.
  bool connectPhone();
  // Renderer and layers, window size, initial rotation.
  bool createView();
  // A tap that wakes the phone's input path, half a second from now on a
  // thread of the player's, joined before the controller is reset.
  void startWarmUpTap();
  // Runs the main loop until the window is closed; true when the session
  // counts as good (the video never ended).
  bool run();
  // Also leaves the event channel, after which no message reaches the player.
  void shutdown();

  // Event channel (reader thread): a rotation message becomes EVT_ROTATION.
  void onMessage(int32_t type) override;

  // A session started by tavrin: the phone's connections end but the window
  // stays (last picture dimmed, a notice), and reconnectPhone opens them anew.
  void dropPhone();
  // Video, event channel and input daemon again, laid out for the phone's
  // display as `fresh` gives it now (the video size stays the session's).
  bool reconnectPhone(const StartParams& fresh);
  // The event channel alone, when it ended while the video goes on.
  void reopenChannel();
  // Whether the window waits for the phone to come back (tavrin started it).
  bool reconnects() const { return reconnect_ != nullptr; }

  const StartParams& params() const { return params_; }
  SDLWindow* window() const { return window_.get(); }

 private:
  // Logs that the user closed the window during `step`; false, as the start failed.
  bool closedDuringStartUp(const char* step);
  // With a launcher link in the environment: the window outlives the phone.
  void setUpReconnection();
  // A session that reconnects watches the input daemon it is bound to, so
  // a daemon that ends while the video goes on is a lost phone too.
  void watchInputDaemon();

  StartParams params_{};
  std::unique_ptr<SDLWindow> window_;
  // Read by the event channel's thread, which outlives the window.
  std::atomic<bool> windowAlive_{false};
  // A rotation reported by the phone before createView sized the view.
  std::mutex rotationLock_;
  bool viewReady_ = false;   // guarded by rotationLock_
  int pendingRotation_ = -1; // guarded by rotationLock_
  // Recording, screenshots and the window's key combinations; declared
  // before the producer, whose reader thread writes into its recorder.
  SessionToolbox tools_;
  FrameQueue& queue_;
  EventListener& events_;
  PhoneController& controller_;
  VirtualTouchDevice& touch_;
  MessageBoard& board_;
  FrameProducer producer_;
  std::unique_ptr<MouseEventHandler> mouseHandler_;
  std::unique_ptr<KeyboardEventHandler> keyboardHandler_;
  PictureWaitLog waitLog_{"TavrinMirrorClient.waits"};
  // The event channel outlives the player; set while the player is registered there.
  EventListener* channel_ = nullptr;
  bool controllerListening_ = false;
  // While a reconnection tries the streams, an event channel that ends is
  // its business (set by the channel's thread), not a loss.
  std::atomic<bool> channelQuiet_{false};
  std::atomic<bool> channelClosedEarly_{false};  // the phone controller is among the window's callbacks
  LauncherLink link_;
  std::unique_ptr<PhoneReconnect> reconnect_;  // only for a session tavrin started
  DaemonWatch inputWatch_;  // its thread only posts events
  // Last, so it is joined first when the player goes.
  DelayedRun warmUp_;
};

}  // namespace tavrin
