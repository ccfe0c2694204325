#include "client/window/SDLRenderer.h"

#include <SDL.h>

namespace tavrin {

namespace {
SDL_Rect toSdl(const Rect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }
}  // namespace

SDLRenderer::SDLRenderer(SDL_Window* window) : sdlWindow_(window) {}

SDLRenderer::~SDLRenderer() = default;

void SDLRenderer::setLayer(LayerSlot slot, std::unique_ptr<GraphicItem> layer) {
  layers_[index(slot)] = std::move(layer);
}

bool SDLRenderer::init(const ViewParams& params) {
  if (params.videoWidth <= 0 || params.videoHeight <= 0) return false;
  if (!sdlWindow_) return false;
  renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer_) return false;
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);

  layout_ = canvasLayout(params.videoWidth, params.videoHeight, params.hasMenuBar);
  portrait_ = true;
  SDL_RenderSetLogicalSize(renderer_, layout_.logical.w, layout_.logical.h);

  auto start = [&](LayerSlot slot, Size area) {
    GraphicItem* item = layer(slot);
    return !item || item->init(renderer_, area.w, area.h);
  };
  if (!start(LayerSlot::Video, layout_.video)) return false;
  if (!start(LayerSlot::SideBar, layout_.side)) return false;
  if (layout_.hasMenuBar && !start(LayerSlot::MenuBar, layout_.menu)) return false;
  if (!start(LayerSlot::GameControl, layout_.video)) return false;
  return start(LayerSlot::Message, layout_.video);
}

void SDLRenderer::renderFrame() {
  if (!renderer_) return;
  SDL_RenderClear(renderer_);
  LayerRects rects = layerRects(layout_, portrait_);
  auto draw = [&](LayerSlot slot, const Rect& area) {
    if (GraphicItem* item = layer(slot)) item->render(toSdl(area));
  };
  draw(LayerSlot::Video, rects.video);
  if (layout_.hasMenuBar) draw(LayerSlot::MenuBar, rects.menu);
  draw(LayerSlot::SideBar, rects.side);
  draw(LayerSlot::GameControl, rects.overlay);
  draw(LayerSlot::Message, rects.message);
  presentStart_ = std::chrono::steady_clock::now();
  SDL_RenderPresent(renderer_);
  presentEnd_ = std::chrono::steady_clock::now();
}

void SDLRenderer::uninit() {
  if (layout_.hasMenuBar && layer(LayerSlot::MenuBar)) layer(LayerSlot::MenuBar)->uninit();
  layout_.hasMenuBar = false;
  for (LayerSlot slot : {LayerSlot::Video, LayerSlot::GameControl, LayerSlot::Message})
    if (GraphicItem* item = layer(slot)) item->uninit();
  // The SDL renderer goes with the SDL window.
  renderer_ = nullptr;
}

void SDLRenderer::applyLogicalSize() {
  if (!renderer_) return;
  Size s = logicalSizeFor(layout_, portrait_, (SDL_GetWindowFlags(sdlWindow_) & FULL_DESKTOP_FLAGS) != 0);
  SDL_RenderSetLogicalSize(renderer_, s.w, s.h);
}

void SDLRenderer::onWindowResized(int, int) {
  if (!portrait_) applyLogicalSize();
}

void SDLRenderer::rotate(int rotation) {
  portrait_ = !isLandscape(rotation);
  layout_ = orientLayout(layout_, portrait_);
  if (GraphicItem* item = layer(LayerSlot::SideBar)) item->rotate(rotation);
  if (layout_.hasMenuBar && layer(LayerSlot::MenuBar)) layer(LayerSlot::MenuBar)->rotate(rotation);
  if (GraphicItem* item = layer(LayerSlot::GameControl)) item->rotate(rotation);
  if (GraphicItem* item = layer(LayerSlot::Message)) item->rotate(rotation);
  applyLogicalSize();
}

}  // namespace tavrin
