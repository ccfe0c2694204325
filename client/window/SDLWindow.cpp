#include "client/window/SDLWindow.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "client/window/FramePacer.h"
#include "common/ProgramPath.h"
#include "platform/display/VideoDriver.h"
#include "platform/x11/XErrors.h"

namespace tavrin {

static_assert(FULL_DESKTOP_FLAGS == (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
static_assert(NOT_WINDOWED_FLAGS == (FULL_DESKTOP_FLAGS | SDL_WINDOW_MAXIMIZED));

SDLWindow::SDLWindow() = default;

SDLWindow::~SDLWindow() { close(); }

std::unique_ptr<SDLWindow> SDLWindow::createWindow() {
  logXErrorsInsteadOfExiting("TavrinMirrorClient");
  // One start of the video measures the desktop and makes the window: an X
  // server that resets when its last client leaves would be gone for a second.
  auto window = std::make_unique<SDLWindow>();
  if (!window->startVideo()) return nullptr;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return nullptr;
  auto size = initialWindowSize({mode.w, mode.h});
  if (!size) {
    SDL_SetError("desktop %dx%d too small", mode.w, mode.h);
    return nullptr;
  }
  if (!window->create(size->w, size->h)) return nullptr;
  window->setIcon();
  if (SDL_NumJoysticks() > 0) window->openJoystick();
  return window;
}

bool SDLWindow::startVideo() {
  if (!startVideoOnRealDisplay(SDL_INIT_JOYSTICK)) return false;
  sdlStarted_ = true;
  return true;
}

bool SDLWindow::create(int width, int height) {
  if (!startVideo()) return false;
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  windowed_ = {width, height};
  aspect_ = double(width) / double(height);
  // Made for OpenGL from the start when the renderer will try it: otherwise
  // it replaces the X window, and a close sent to the first one before that
  // is lost. Where it will not, no OpenGL library is loaded at all.
  const Uint32 flags = SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE;
  if (openGlWorthTrying())
    window_.reset(SDL_CreateWindow("Tavrin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                   flags | SDL_WINDOW_OPENGL));
  if (!window_)
    window_.reset(SDL_CreateWindow("Tavrin", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags));
  return window_ != nullptr;
}

bool SDLWindow::closeRequested() {
  if (!window_) return quitRequested_;
  SDL_PumpEvents();
  SDL_Event event;
  return SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0;
}

bool SDLWindow::waitForClose(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (closeRequested()) return true;
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
  }
}

void SDLWindow::setIcon() {
  if (!window_) return;
  IMG_Init(IMG_INIT_PNG);
  if (SdlSurface icon{IMG_Load(programPath("Data/icon.png").c_str())}) SDL_SetWindowIcon(window_.get(), icon.get());
  IMG_Quit();
}

void SDLWindow::openJoystick() {
  if (joystick_) SDL_JoystickClose(joystick_);
  joystick_ = SDL_JoystickOpen(0);
}

void SDLWindow::setLayer(LayerSlot slot, std::unique_ptr<GraphicItem> layer) {
  pendingLayers_.emplace_back(slot, std::move(layer));
}

bool SDLWindow::createRenderer(const ViewParams& params) {
  renderer_ = std::make_unique<SDLRenderer>(window_.get());
  for (auto& [slot, layer] : pendingLayers_) renderer_->setLayer(slot, std::move(layer));
  pendingLayers_.clear();
  if (!renderer_->init(params)) return false;
  // Layers that take input join the callbacks: menu bar (when shown), side
  // bar, then the game control overlay.
  for (LayerSlot slot : {LayerSlot::MenuBar, LayerSlot::SideBar, LayerSlot::GameControl}) {
    if (slot == LayerSlot::MenuBar && !params.hasMenuBar) continue;
    if (auto* callback = dynamic_cast<IEventCallback*>(renderer_->layer(slot))) {
      callbacks_.push_back(callback);
      layerCallbacks_.push_back(callback);
    }
  }
  return true;
}

uint64_t SDLWindow::framesDrawn() const { return pastDrawn_ + (renderer_ ? renderer_->framesDrawn() : 0); }
uint64_t SDLWindow::framesSkipped() const { return pastSkipped_ + (renderer_ ? renderer_->framesSkipped() : 0); }

void SDLWindow::releaseRenderer() {
  // The layers go with the renderer: events still queued must not reach them.
  for (IEventCallback* callback : layerCallbacks_) std::erase(callbacks_, callback);
  layerCallbacks_.clear();
  if (renderer_) {
    pastDrawn_ += renderer_->framesDrawn();
    pastSkipped_ += renderer_->framesSkipped();
    renderer_->uninit();
  }
  renderer_.reset();
}

void SDLWindow::destroyWindow() {
  window_.reset();
}

void SDLWindow::close() {
  releaseRenderer();
  destroyWindow();
  if (joystick_) SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  if (sdlStarted_) SDL_Quit();
  sdlStarted_ = false;
}

bool SDLWindow::fullDesktop() const {
  return window_ && (SDL_GetWindowFlags(window_.get()) & FULL_DESKTOP_FLAGS) != 0;
}

void SDLWindow::setViewSize(Size size) {
  if (!window_) return;
  aspect_ = double(size.w) / double(size.h);
  // Known now rather than when the size-changed event comes back: a rotation
  // handled before that must orient this size, not the start-up one.
  if (isWindowedSize(SDL_GetWindowFlags(window_.get()))) windowed_ = size;
  SDL_SetWindowSize(window_.get(), size.w, size.h);
  if (renderer_) renderer_->onWindowResized(size.w, size.h);
}

bool SDLWindow::runMainLoop() {
  SDL_DisplayMode mode;
  int refresh = (window_ && SDL_GetWindowDisplayMode(window_.get(), &mode) == 0) ? mode.refresh_rate : 0;
  FramePacer pacer(refresh);
  while (!quitRequested_) {
    auto frameStart = FramePacer::Clock::now();
    if (renderer_) {
      renderer_->update(0);
      renderer_->renderFrame();
    }
    auto presentStart = renderer_ ? renderer_->presentStart() : frameStart;
    auto presentEnd = renderer_ ? renderer_->presentEnd() : FramePacer::Clock::now();
    SDL_Event event;
    while (SDL_PollEvent(&event)) dispatchEvent(event, *this, callbacks_);
    auto wait = pacer.waitAfterFrame(frameStart, presentStart, presentEnd, renderer_ && renderer_->pictureWaiting());
    // Until the next frame is due, input is dispatched the moment it arrives
    // rather than after the next render: a click is not held back a frame.
    const auto due = FramePacer::Clock::now() + wait;
    while (!quitRequested_) {
      auto wholeMs = std::chrono::floor<std::chrono::milliseconds>(due - FramePacer::Clock::now()).count();
      if (wholeMs <= 0 || SDL_WaitEventTimeout(&event, int(wholeMs)) != 1) {
        // SDL waits in whole milliseconds: sleep the rest.
        std::this_thread::sleep_until(due);
        break;
      }
      dispatchEvent(event, *this, callbacks_);
    }
  }
  return quitRequested_;
}

void SDLWindow::onQuitEvent() {
  quitRequested_ = true;
  close();
}

void SDLWindow::onOwnWindowEvent(int eventId, int data1, int data2) {
  if (!window_) return;
  if (eventId == SDL_WINDOWEVENT_RESIZED) {
    if (auto fitted = keepAspect({data1, data2}, aspect_, fullDesktop()))
      SDL_SetWindowSize(window_.get(), fitted->w, fitted->h);
  } else if (eventId == SDL_WINDOWEVENT_SIZE_CHANGED) {
    if (isWindowedSize(SDL_GetWindowFlags(window_.get()))) windowed_ = {data1, data2};
    int w = 0, h = 0;
    SDL_GetWindowSize(window_.get(), &w, &h);
    if (renderer_) renderer_->onWindowResized(w, h);
  } else if (eventId == SDL_WINDOWEVENT_EXPOSED) {
    if (renderer_) renderer_->invalidate();
  }
}

void SDLWindow::onJoystickAdded() {
  if (SDL_NumJoysticks() > 0) openJoystick();
}

void SDLWindow::onRotation(int rotation) {
  auto change = rotation_.onRotation(rotation, windowed_);
  if (!change) return;
  if (change->newWindowed) windowed_ = change->size;
  Size size = change->size;
  if (size.w <= 0 || size.h <= 0 || !window_) return;
  aspect_ = double(size.w) / double(size.h);
  SDL_SetWindowSize(window_.get(), size.w, size.h);
  if (renderer_) {
    renderer_->onWindowResized(size.w, size.h);
    renderer_->rotate(rotation);
  }
}

void SDLWindow::onWarpMouse(int x, int y) {
  if (SDL_Window* focus = SDL_GetMouseFocus()) SDL_WarpMouseInWindow(focus, x, y);
}

void SDLWindow::onStreamClosed() {
  streamEnded_ = true;
  if (streamClosed_) streamClosed_();
}

}  // namespace tavrin
