// The renderer under a private Xvfb: it draws a frame only when a layer has
// news (or the window needs it), and the window keeps showing the last frame
// in between.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "client/video/FrameQueue.h"
#include "client/window/SDLRenderer.h"
#include "client/window/VideoLayer.h"
#include "platform/x11/X11Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

// A layer that says it has news when told to, and counts its draws.
struct Marker : GraphicItem {
  // Marker has no size and its init always succeeds; it exists only to report news and count its
  // draws.
  bool init(SDL_Renderer*, int, int) override { return true; }
  void uninit() override {}
  void rotate(int) override {}
  int width() const override { return 0; }
  int height() const override { return 0; }
  // Drawing clears news, so a flag set once should cause exactly one drawn frame.
  void render(const SDL_Rect&) override { ++draws; news = false; }
  bool hasNews() override { return news; }
  bool news = false;
  int draws = 0;
};

// A one-colour 72x128 YUV 4:2:0 picture; the chroma planes are half height, hence 64 rows, and
// filling whole linesizes covers any row padding.
AvFramePtr redPicture() {
  AvFramePtr f = makeAvFrame();
  f->format = AV_PIX_FMT_YUV420P;
  f->width = 72;
  f->height = 128;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  memset(f->data[0], 81, size_t(f->linesize[0]) * 128);
  memset(f->data[1], 90, size_t(f->linesize[1]) * 64);
  memset(f->data[2], 240, size_t(f->linesize[2]) * 64);
  return f;
}

// Declared ahead so the TEST below can call it; it is defined in the same anonymous namespace
// further down.
void drawOnlyFramesThatChangeSomething(const test::Xvfb& xvfb, const std::string& sdlRenderer);

}  // namespace

TEST(Renderer, RenderPathFromTheEnvironment) {
  struct Case {
    const char* value;
    RenderPath path;
  } const cases[] = {{nullptr, RenderPath::Auto}, {"", RenderPath::Auto}, {"gl", RenderPath::Gl},
                     {"software", RenderPath::Software}, {"GL", RenderPath::Auto}, {"vulkan", RenderPath::Auto}};
  // Only the exact lowercase "gl" and "software" pick a path; unset, empty, other case and unknown
  // names all give Auto.
  for (const auto& c : cases) EXPECT_EQ(renderPathFromEnvironment(c.value), c.path) << (c.value ? c.value : "unset");
}

TEST(Renderer, SoftwareGlIsToldFromAGpu) {
  struct Case {
    const char* glRenderer;
    bool software;
  } const cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
      {"", false},
  };
  // Software rasterizers are told by their names, while Mesa's GPU drivers pass; an empty name is
  // not taken as software.
  for (const auto& c : cases) EXPECT_EQ(isSoftwareGl(c.glRenderer), c.software) << c.glRenderer;
}

// OpenGL is tried only where a GPU node may answer: elsewhere asking it even
// for its name loads llvmpipe for the rest of the run.
TEST(Renderer, OpenGlIsTriedOnlyWhereAGpuMayAnswer) {
  struct Devices {
    std::vector<std::string> nodes;
    bool gpu;
  } const devices[] = {
      {{}, false},
      {{"dri/by-path/pci-0000:00:02.0-card"}, false},
      {{"dri/card0"}, true},
      {{"dri/renderD128"}, true},
      {{"nvidia0", "nvidiactl"}, true},
      {{"null", "fb0"}, false},
  };
  // Each case builds a fake device tree in a temporary directory: a card name under dri/by-path
  // does not count, dri/card0, dri/renderD128 and the nvidia nodes do.
  for (const auto& d : devices) {
    test::TempDir dev;
    for (const auto& node : d.nodes) {
      std::filesystem::create_directories(std::filesystem::path(dev.file(node)).parent_path());
      test::writeFile(dev.file(node), "");
    }
    EXPECT_EQ(gpuDevicePresent(dev.path()), d.gpu) << (d.nodes.empty() ? "nothing" : d.nodes.front());
  }
  struct Case {
    RenderPath path;
    bool gpu;
    const char* alwaysSoftware;
    bool tried;
  } const cases[] = {
      {RenderPath::Auto, true, nullptr, true},   {RenderPath::Auto, false, nullptr, false},
      {RenderPath::Auto, true, "1", false},      {RenderPath::Auto, true, "0", true},
      {RenderPath::Auto, true, "", true},        {RenderPath::Gl, false, "1", true},
      {RenderPath::Software, true, nullptr, false},
  };
  // Auto tries OpenGL only with a GPU and LIBGL_ALWAYS_SOFTWARE not "1" ("0" or empty still allow
  // it); Gl tries it even without a GPU; Software never does.
  for (const auto& c : cases)
    EXPECT_EQ(openGlWorthTrying(c.path, c.gpu, c.alwaysSoftware), c.tried)
        << int(c.path) << " gpu " << c.gpu << " LIBGL_ALWAYS_SOFTWARE " << (c.alwaysSoftware ? c.alwaysSoftware : "unset");
}

// Under Xvfb OpenGL is Mesa's llvmpipe: left to choose, the renderer draws
// with SDL's software renderer; told to, through OpenGL. Both draw the same.
TEST(Renderer, DrawsOnlyFramesThatChangeSomething) {
  test::Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok());
  // SDL's X11 driver reads DISPLAY, so it must point at the private server before SDL_Init.
  setenv("DISPLAY", xvfb.display().c_str(), 1);
  struct Case {
    const char* choice;
    const char* sdlRenderer;
  } const cases[] = {{"", "software"}, {"gl", "opengl"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    setenv("TAVRIN_RENDER", c.choice, 1);
    drawOnlyFramesThatChangeSomething(xvfb, c.sdlRenderer);
  }
  // Unset so that later tests do not inherit a forced render path.
  unsetenv("TAVRIN_RENDER");
}

namespace {

void drawOnlyFramesThatChangeSomething(const test::Xvfb& xvfb, const std::string& sdlRenderer) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
  // As the client makes its window.
  SDL_Window* window = SDL_CreateWindow("renderer-test", 0, 0, 360, 640, SDL_WINDOW_SHOWN | SDL_WINDOW_OPENGL);
  ASSERT_NE(window, nullptr);
  FrameQueue queue;
  queue.allocate(4);
  auto marker = std::make_unique<Marker>();
  // The raw pointer stays usable after the renderer takes ownership of the marker, for as long as
  // the renderer lives in this scope.
  Marker* m = marker.get();
  {
    SDLRenderer renderer(window);
    renderer.setLayer(LayerSlot::Video, std::make_unique<VideoLayer>(queue));
    renderer.setLayer(LayerSlot::Message, std::move(marker));
    ASSERT_TRUE(renderer.init(ViewParams{720, 1280, false}));
    SDL_RendererInfo info;
    ASSERT_EQ(SDL_GetRendererInfo(renderer.sdlRenderer(), &info), 0);
    // Checks which SDL backend the renderer actually chose for this case.
    EXPECT_EQ(info.name, sdlRenderer);

    AvFramePtr red = redPicture();
    ASSERT_TRUE(red);
    // Each step changes at most one thing before a renderFrame and says whether that frame must be
    // drawn.
    struct Step {
      const char* what;
      std::function<void()> act;
      bool drawn;
    } steps[] = {
        {"the first frame", [] {}, true},
        {"nothing new", [] {}, false},
        {"a picture arrives", [&] { queue.push(red.get()); }, true},
        {"nothing new again", [] {}, false},
        {"another layer has news", [&] { m->news = true; }, true},
        {"the window turns", [&] { renderer.rotate(1); }, true},
        {"and back", [&] { renderer.rotate(0); }, true},
        {"the window is resized", [&] { renderer.onWindowResized(360, 640); }, true},
        {"the window is uncovered", [&] { renderer.invalidate(); }, true},
        {"then a picture", [&] { queue.push(red.get()); }, true},
        {"and quiet", [] {}, false},
    };
    for (auto& step : steps) {
      // Counters are read before acting so each step is judged on its own frame alone.
      uint64_t drawn = renderer.framesDrawn();
      int draws = m->draws;
      step.act();
      renderer.renderFrame();
      EXPECT_EQ(renderer.framesDrawn() - drawn, step.drawn ? 1u : 0u) << step.what;
      // A drawn frame draws every layer; a skipped one none.
      EXPECT_EQ(m->draws - draws, step.drawn ? 1 : 0) << step.what;
    }
    // The three quiet steps ("nothing new", "nothing new again", "and quiet") are the only skipped
    // frames.
    EXPECT_EQ(renderer.framesSkipped(), 3u);

    // The window still shows the picture of the last drawn frame.
    for (int i = 0; i < 5; ++i) renderer.renderFrame();
    SDL_Event e;
    // Pending window events are drained so SDL has handled what the server sent before the window
    // is captured through a separate X connection.
    while (SDL_PollEvent(&e)) {
    }
    X11Display x(xvfb.display());
    auto found = x.findWindows("renderer-test", "");
    ASSERT_EQ(found.size(), 1u);
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    // Capture is retried up to 20 times, 50 ms apart, until the sampled pixel's red channel
    // exceeds 200, since the server may show the frame later.
    for (int i = 0; i < 20; ++i) {
      px = x.capture(found.front(), w, h);
      // The pixel is taken on the middle row, a third of the way across; red sits in bits 16 to
      // 23.
      if (!px.empty() && (px[size_t(h / 2) * w + w / 3] >> 16 & 0xFF) > 200) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(px.empty());
    uint32_t p = px[size_t(h / 2) * w + w / 3];
    EXPECT_GT(p >> 16 & 0xFF, 200u) << std::hex << p;
    // Red high and green low show the red picture, not black or grey.
    EXPECT_LT(p >> 8 & 0xFF, 60u) << std::hex << p;
    // The renderer is uninitialised and destroyed before the window it draws into is destroyed
    // below.
    renderer.uninit();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
