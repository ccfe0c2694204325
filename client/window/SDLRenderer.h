#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "client/view/GraphicItem.h"
#include "client/view/ViewLayout.h"
#include "client/window/Renderer.h"

struct SDL_Window;
struct SDL_Renderer;

namespace tavrin {

// How frames are drawn. A GPU draws through OpenGL. When OpenGL is itself
// software (Mesa's llvmpipe on a machine without a GPU or under a virtual X
// server), SDL's own software renderer costs far less: no emulated shaders,
// and frames reach the X server through shared memory. TAVRIN_RENDER=gl or
// =software overrides the choice.
enum class RenderPath { Auto, Gl, Software };
RenderPath renderPathFromEnvironment(const char* value);
// Whether a GL_RENDERER text names a software rasterizer.
bool isSoftwareGl(const std::string& glRenderer);
// Whether `devRoot` (normally /dev) holds a GPU node OpenGL could draw with:
// a DRM card or render node, or NVIDIA's own.
bool gpuDevicePresent(const std::string& devRoot = "/dev");
// Whether to try OpenGL at all. Without a GPU node (or with Mesa told to
// rasterize in software) OpenGL can only be llvmpipe, and merely asking it
// for its name loads some 50 MiB of LLVM and starts its threads for the rest
// of the run; so on Auto it is tried only where a GPU may answer.
bool openGlWorthTrying(RenderPath path, bool gpuPresent, const char* libGlAlwaysSoftware);
// The same from the environment and /dev: what the window and the renderer ask.
bool openGlWorthTrying();

// The renderer's layers, bottom to top.
// Status: small marks over the video's corner (recording), drawn last.
enum class LayerSlot { Video, MenuBar, SideBar, GameControl, Message, Status, Count };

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
  // The next renderFrame draws even when no layer has news (the window was
  // uncovered, resized or turned).
  void invalidate() { redraw_ = true; }
  // Whether a layer has something new to draw right now.
  bool hasNews() const;
  // Whether the video layer has a picture waiting (a layer that cannot tell
  // whether it changed must not make the loop run flat out).
  bool pictureWaiting() const;

  const CanvasLayout& layout() const { return layout_; }
  bool portrait() const { return portrait_; }
  SDL_Renderer* sdlRenderer() const { return renderer_; }
  // When the last present began and returned, for the loop's pacing.
  std::chrono::steady_clock::time_point presentStart() const { return presentStart_; }
  std::chrono::steady_clock::time_point presentEnd() const { return presentEnd_; }
  // Frames drawn and frames skipped because nothing would have changed.
  uint64_t framesDrawn() const { return framesDrawn_; }
  uint64_t framesSkipped() const { return framesSkipped_; }

 private:
  static constexpr size_t index(LayerSlot slot) { return static_cast<size_t>(slot); }
  void applyLogicalSize();

  SDL_Window* sdlWindow_;
  SDL_Renderer* renderer_ = nullptr;
  CanvasLayout layout_;
  bool portrait_ = true;
  std::chrono::steady_clock::time_point presentStart_, presentEnd_;
  bool redraw_ = true;
  uint64_t framesDrawn_ = 0, framesSkipped_ = 0;
  std::array<std::unique_ptr<GraphicItem>, static_cast<size_t>(LayerSlot::Count)> layers_;
};

}  // namespace tavrin
