#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "client/events/EventDispatch.h"
#include "client/events/IEventCallback.h"
#include "client/window/PlayerWindow.h"
#include "client/window/SDLRenderer.h"
#include "client/view/ViewLayout.h"
#include "platform/SdlHandles.h"

typedef struct _SDL_Joystick SDL_Joystick;

namespace tavrin {

// The one player window: SDL window, renderer, joystick and the callbacks the
// main loop hands events to. Main thread only.
class SDLWindow : public PlayerWindow, public IWindowEventTarget {
 public:
  SDLWindow();
  ~SDLWindow() override;
  SDLWindow(const SDLWindow&) = delete;
  SDLWindow& operator=(const SDLWindow&) = delete;

  // A window sized from the desktop (200 pixels less than its height, at the
  // video's aspect), with the icon set and joystick 0 opened. Null on failure.
  static std::unique_ptr<SDLWindow> createWindow();

  bool create(int width, int height) override;
  // SDL's video and joystick on the user's display (never an off-screen
  // driver unless SDL_VIDEODRIVER asks for one).
  bool startVideo();
  void destroyWindow() override;
  // Layers for the renderer createRenderer makes (kept until then).
  void setLayer(LayerSlot slot, std::unique_ptr<GraphicItem> layer);
  bool createRenderer(const ViewParams& params) override;
  void releaseRenderer() override;

  void setIcon();
  void addCallback(IEventCallback* callback) { callbacks_.push_back(callback); }
  // Renders and dispatches until the window is closed; returns quitRequested.
  bool runMainLoop();
  // Releases the renderer, destroys the SDL window, closes the joystick, ends SDL.
  void close();
  // Before the main loop runs: whether the user has asked to close the
  // window (the request stays queued). waitForClose watches for one up to
  // `limit`, keeping the window responsive meanwhile.
  bool closeRequested();
  bool waitForClose(std::chrono::milliseconds limit);

  // Sets the window size for the view and remembers its aspect for resizes.
  void setViewSize(Size size);
  void setAspect(double aspect) { aspect_ = aspect; }

  SDL_Window* sdlWindow() const { return window_.get(); }
  SDLRenderer* renderer() const { return renderer_.get(); }
  bool fullDesktop() const;
  bool streamEnded() const { return streamEnded_; }
  // The phone's stream runs again (a reconnected session).
  void resumeStream() { streamEnded_ = false; }
  // The session stopped the stream itself for a phone that went away.
  void endStream() { streamEnded_ = true; }
  bool quitRequested() const { return quitRequested_; }
  // Called on the main thread when the video stream has ended.
  void setStreamClosedHandler(std::function<void()> handler) { streamClosed_ = std::move(handler); }
  Size windowedSize() const { return windowed_; }
  // Frames drawn and skipped by this window's renderers, the released ones included.
  uint64_t framesDrawn() const;
  uint64_t framesSkipped() const;

  // The window's own part of event dispatch.
  void onQuitEvent() override;
  void onOwnWindowEvent(int eventId, int data1, int data2) override;
  void onJoystickAdded() override;
  void onRotation(int rotation) override;
  void onWarpMouse(int x, int y) override;
  void onStreamClosed() override;

 private:
  void openJoystick();

  SdlWindow window_;
  std::unique_ptr<SDLRenderer> renderer_;
  Size windowed_;
  double aspect_ = 0;
  bool quitRequested_ = false;
  bool streamEnded_ = false;
  std::vector<IEventCallback*> callbacks_;
  std::vector<IEventCallback*> layerCallbacks_;  // owned by the renderer's layers
  SDL_Joystick* joystick_ = nullptr;
  RotationTracker rotation_;
  bool sdlStarted_ = false;
  std::vector<std::pair<LayerSlot, std::unique_ptr<GraphicItem>>> pendingLayers_;
  std::function<void()> streamClosed_;
  uint64_t pastDrawn_ = 0, pastSkipped_ = 0;
};

}  // namespace tavrin
