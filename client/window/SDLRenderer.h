#pragma once

#include <array>
#include <chrono>
#include <memory>

#include "client/view/GraphicItem.h"
#include "client/view/ViewLayout.h"
#include "client/window/Renderer.h"

struct SDL_Window;
struct SDL_Renderer;

namespace tavrin {

// The renderer's layers, bottom to top.
enum class LayerSlot { Video, MenuBar, SideBar, GameControl, Message, Count };

// Owns the SDL renderer and draws the layers it was given, bottom to top.
// Everything is drawn on a logical canvas in video pixels that SDL scales to
// the window. A slot left empty is simply not drawn.
class SDLRenderer : public Renderer {
 public:
  // Draws into `window`, which outlives the renderer.
  explicit SDLRenderer(SDL_Window* window);
  ~SDLRenderer() override;

  // Before init: the layer for a slot (replacing the one there).
  void setLayer(LayerSlot slot, std::unique_ptr<GraphicItem> layer);
  GraphicItem* layer(LayerSlot slot) const { return layers_[index(slot)].get(); }

  bool init(const ViewParams& params) override;
  void renderFrame() override;
  void uninit() override;
  void onWindowResized(int width, int height) override;
  void rotate(int rotation) override;

  const CanvasLayout& layout() const { return layout_; }
  bool portrait() const { return portrait_; }
  SDL_Renderer* sdlRenderer() const { return renderer_; }
  // When the last present began and returned, for the loop's pacing.
  std::chrono::steady_clock::time_point presentStart() const { return presentStart_; }
  std::chrono::steady_clock::time_point presentEnd() const { return presentEnd_; }

 private:
  static constexpr size_t index(LayerSlot slot) { return static_cast<size_t>(slot); }
  void applyLogicalSize();

  SDL_Window* sdlWindow_;
  SDL_Renderer* renderer_ = nullptr;
  CanvasLayout layout_;
  bool portrait_ = true;
  std::chrono::steady_clock::time_point presentStart_, presentEnd_;
  std::array<std::unique_ptr<GraphicItem>, static_cast<size_t>(LayerSlot::Count)> layers_;
};

}  // namespace tavrin
