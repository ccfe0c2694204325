/*
 * Picks an accelerated or SDL software renderer from TAVRIN_RENDER, the GPU nodes under /dev and
 * the GL_RENDERER name, then draws the layer stack onto a logical canvas that SDL scales to the
 * window. init builds the portrait layout and starts each layer with its area, and rotate turns
 * that layout. applyLogicalSize then sets the canvas size SDL scales. renderFrame draws only when
 * redraw_ is set or a layer has news, and records when the present ran, for the loop's pacing.
 */
#include "client/window/SDLRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/Log.h"
#include "platform/SdlHandles.h"

namespace tavrin {

namespace {

constexpr const char* LOG_TAG = "TavrinMirrorClient";

SDL_Rect toSdl(const Rect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

// GL_RENDERER of the context the renderer just made current; empty when it
// does not draw through OpenGL.
std::string currentGlRenderer(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  // A failed query, or a renderer whose name does not start with "opengl", yields an empty name,
  // which the log shows as "not OpenGL".
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return {};
  using GetString = const unsigned char* (*)(unsigned);
  // glGetString is looked up at run time through SDL rather than called directly.
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* text = getString ? getString(0x1F01 /* GL_RENDERER */) : nullptr;
  return text ? reinterpret_cast<const char*>(text) : "";
}

SDL_Renderer* createSdlRenderer(SDL_Window* window) {
  RenderPath path = renderPathFromEnvironment(std::getenv("TAVRIN_RENDER"));
  // The software path logs "not used"; otherwise the text stays "not tried without a GPU" unless
  // OpenGL is tried, which clears it.
  std::string gl = path == RenderPath::Software ? "" : "not tried without a GPU";
  if (openGlWorthTrying()) {
    gl.clear();
    SdlRenderer accelerated(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (accelerated) gl = currentGlRenderer(accelerated.get());
    // A forced gl path takes any accelerated renderer; on Auto an empty name counts as not
    // software, so a non-OpenGL accelerated renderer is also kept.
    if (accelerated && (path == RenderPath::Gl || !isSoftwareGl(gl))) {
      logFileLine(LOG_TAG, "renderer: accelerated (%s)", gl.empty() ? "not OpenGL" : gl.c_str());
      return accelerated.release();
    }
  }
  // Presented through the X server's shared memory rather than through a GL
  // texture, which would bring the software GL back for every frame.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  logFileLine(LOG_TAG, "renderer: software (OpenGL: %s)", gl.empty() ? "not used" : gl.c_str());
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

RenderPath renderPathFromEnvironment(const char* value) {
  // Matches are exact and case-sensitive; null or any other text means Auto.
  if (value && std::strcmp(value, "gl") == 0) return RenderPath::Gl;
  if (value && std::strcmp(value, "software") == 0) return RenderPath::Software;
  return RenderPath::Auto;
}

bool gpuDevicePresent(const std::string& devRoot) {
  std::error_code ec;
  if (std::filesystem::exists(devRoot + "/nvidia0", ec)) return true;
  // An error while listing ends the loop, so a missing /dev/dri counts as no GPU unless nvidia0
  // exists.
  for (std::filesystem::directory_iterator it(devRoot + "/dri", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // rfind at position 0 tests for a prefix, so names such as card0 or renderD128 match.
    if (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool openGlWorthTrying(RenderPath path, bool gpuPresent, const char* libGlAlwaysSoftware) {
  if (path != RenderPath::Auto) return path == RenderPath::Gl;
  // Any non-empty value other than "0" or "false", for example "1", forces software and rules
  // OpenGL out.
  bool forcedSoftware = libGlAlwaysSoftware && *libGlAlwaysSoftware && std::strcmp(libGlAlwaysSoftware, "0") != 0 &&
                        std::strcmp(libGlAlwaysSoftware, "false") != 0;
  return gpuPresent && !forcedSoftware;
}

bool openGlWorthTrying() {
  RenderPath path = renderPathFromEnvironment(std::getenv("TAVRIN_RENDER"));
  // An explicit path settles the question without scanning /dev.
  if (path != RenderPath::Auto) return openGlWorthTrying(path, false, nullptr);
  return openGlWorthTrying(path, gpuDevicePresent(), std::getenv("LIBGL_ALWAYS_SOFTWARE"));
}

bool isSoftwareGl(const std::string& glRenderer) {
  std::string lower = glRenderer;
  // Lower-cased first, so a name such as "LLVMpipe" still matches.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
    if (lower.find(software) != std::string::npos) return true;
  return false;
}

SDLRenderer::SDLRenderer(SDL_Window* window) : sdlWindow_(window) {}

SDLRenderer::~SDLRenderer() = default;

void SDLRenderer::setLayer(LayerSlot slot, std::unique_ptr<GraphicItem> layer) {
  layers_[index(slot)] = std::move(layer);
}

bool SDLRenderer::init(const ViewParams& params) {
  // A video size of zero or less fails before any SDL renderer is made.
  if (params.videoWidth <= 0 || params.videoHeight <= 0) return false;
  if (!sdlWindow_) return false;
  renderer_ = createSdlRenderer(sdlWindow_);
  if (!renderer_) return false;
  // The window is cleared to black and presented once before any layer starts.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderPresent(renderer_);

  layout_ = canvasLayout(params.videoWidth, params.videoHeight, params.hasMenuBar);
  portrait_ = true;
  redraw_ = true;
  SDL_RenderSetLogicalSize(renderer_, layout_.logical.w, layout_.logical.h);

  // An empty slot counts as started; a layer gets the size of its own area.
  auto start = [&](LayerSlot slot, Size area) {
    GraphicItem* item = layer(slot);
    return !item || item->init(renderer_, area.w, area.h);
  };
  if (!start(LayerSlot::Video, layout_.video)) return false;
  if (!start(LayerSlot::SideBar, layout_.side)) return false;
  // Starting stops at the first layer that fails, leaving the layers before it started; the menu
  // bar starts only when the layout has one.
  if (layout_.hasMenuBar && !start(LayerSlot::MenuBar, layout_.menu)) return false;
  // The game control, status and message layers cover the video, so they get the video's size.
  if (!start(LayerSlot::GameControl, layout_.video)) return false;
  if (!start(LayerSlot::Status, layout_.video)) return false;
  return start(LayerSlot::Message, layout_.video);
}

bool SDLRenderer::hasNews() const {
  for (auto& item : layers_)
    if (item && item->hasNews()) return true;
  return false;
}

bool SDLRenderer::pictureWaiting() const {
  GraphicItem* video = layer(LayerSlot::Video);
  return video && video->hasNews();
}

void SDLRenderer::renderFrame() {
  if (!renderer_) return;
  // Software GL (and any GPU) pays for every clear, scaled copy and present:
  // a frame that would show the same picture is not drawn at all.
  if (!redraw_ && !hasNews()) {
    // Equal present times make the pacer see no wait for the display, so a skipped frame is still
    // padded out to one refresh interval.
    presentStart_ = presentEnd_ = std::chrono::steady_clock::now();
    ++framesSkipped_;
    return;
  }
  redraw_ = false;
  ++framesDrawn_;
  SDL_RenderClear(renderer_);
  // The rectangles come from the layout as last turned by rotate.
  LayerRects rects = layerRects(layout_, portrait_);
  auto draw = [&](LayerSlot slot, const Rect& area) {
    if (GraphicItem* item = layer(slot)) item->render(toSdl(area));
  };
  // Drawn bottom to top; status is drawn after the message so its marks stay on top.
  draw(LayerSlot::Video, rects.video);
  if (layout_.hasMenuBar) draw(LayerSlot::MenuBar, rects.menu);
  draw(LayerSlot::SideBar, rects.side);
  draw(LayerSlot::GameControl, rects.overlay);
  draw(LayerSlot::Message, rects.message);
  draw(LayerSlot::Status, rects.overlay);
  // Only the present itself is timed; the pacer reads these times to tell whether it waited for
  // vsync.
  presentStart_ = std::chrono::steady_clock::now();
  SDL_RenderPresent(renderer_);
  presentEnd_ = std::chrono::steady_clock::now();
}

void SDLRenderer::uninit() {
  // hasMenuBar is cleared so later frames and rotations skip the menu bar.
  if (layout_.hasMenuBar && layer(LayerSlot::MenuBar)) layer(LayerSlot::MenuBar)->uninit();
  layout_.hasMenuBar = false;
  for (LayerSlot slot : {LayerSlot::Video, LayerSlot::GameControl, LayerSlot::Message, LayerSlot::Status})
    if (GraphicItem* item = layer(slot)) item->uninit();
  // The SDL renderer goes with the SDL window.
  renderer_ = nullptr;
}

void SDLRenderer::applyLogicalSize() {
  if (!renderer_) return;
  // The window's full-screen flags decide whether landscape shows the video alone.
  Size s = logicalSizeFor(layout_, portrait_, (SDL_GetWindowFlags(sdlWindow_) & FULL_DESKTOP_FLAGS) != 0);
  SDL_RenderSetLogicalSize(renderer_, s.w, s.h);
}

void SDLRenderer::onWindowResized(int, int) {
  redraw_ = true;
  // In portrait the logical size never depends on full desktop, so only landscape needs it set
  // again.
  if (!portrait_) applyLogicalSize();
}

void SDLRenderer::rotate(int rotation) {
  portrait_ = !isLandscape(rotation);
  // Turning the current layout is repeatable: min and max leave sizes that already lie the asked
  // way unchanged.
  layout_ = orientLayout(layout_, portrait_);
  redraw_ = true;
  if (GraphicItem* item = layer(LayerSlot::SideBar)) item->rotate(rotation);
  if (layout_.hasMenuBar && layer(LayerSlot::MenuBar)) layer(LayerSlot::MenuBar)->rotate(rotation);
  if (GraphicItem* item = layer(LayerSlot::GameControl)) item->rotate(rotation);
  if (GraphicItem* item = layer(LayerSlot::Message)) item->rotate(rotation);
  // Set last, after the layout is turned, so SDL scales the canvas in its new orientation.
  applyLogicalSize();
}

}  // namespace tavrin
