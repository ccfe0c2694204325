#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "client/control/KeyboardEventHandler.h"
#include "client/control/MouseEventHandler.h"
#include "client/net/IListenerCallback.h"
#include "client/video/FrameProducer.h"
#include "client/video/FrameQueue.h"
#include "client/window/SDLWindow.h"
#include "common/StartParams.h"

namespace tavrin {

// The notice shown when the phone's video stream ends.
constexpr const char* STREAM_LOST_NOTICE = "视频连接已断开";

// The session object: owns the window, the video producer and the input
// handlers, and turns the run's outcome into the exit code.
class TavrinPlayer : public IListenerCallback {
 public:
  TavrinPlayer();
  ~TavrinPlayer() override;
  TavrinPlayer(const TavrinPlayer&) = delete;
  TavrinPlayer& operator=(const TavrinPlayer&) = delete;

  // Validates and stores the parameters, creates the window.
  bool init(const StartParams& params);
  // Video stream, event channel, phone controller.
  bool connectPhone();
  // Renderer and layers, window size, initial rotation.
  bool createView();
  // Runs the main loop until the window is closed; true when the session
  // counts as good (the video never ended).
  bool run();
  void shutdown();

  // Event channel (reader thread): a rotation message becomes EVT_ROTATION.
  void onMessage(int32_t type) override;

  const StartParams& params() const { return params_; }
  SDLWindow* window() const { return window_.get(); }

 private:
  // Logs that the user closed the window during `step`; false, as the start failed.
  bool closedDuringStartUp(const char* step);

  StartParams params_{};
  std::unique_ptr<SDLWindow> window_;
  // Read by the event channel's thread, which outlives the window.
  std::atomic<bool> windowAlive_{false};
  // A rotation reported by the phone before createView sized the view.
  std::mutex rotationLock_;
  bool viewReady_ = false;   // guarded by rotationLock_
  int pendingRotation_ = -1; // guarded by rotationLock_
  FrameQueue& queue_;
  FrameProducer producer_;
  std::unique_ptr<MouseEventHandler> mouseHandler_;
  std::unique_ptr<KeyboardEventHandler> keyboardHandler_;
};

}  // namespace tavrin
