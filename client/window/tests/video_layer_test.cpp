// The video layer drawing into a software renderer's surface: what it uploads
// and what it refuses.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

extern "C" {
#include <libavutil/common.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "client/video/FrameQueue.h"
#include "client/window/VideoLayer.h"
#include "tests/support/TempDir.h"

using namespace tavrin;

namespace {

// The surface and the pictures share this size, so one picture pixel maps to one surface pixel.
constexpr int W = 64, H = 48;

struct Yuv {
  uint8_t y, u, v;
};
// Y, U and V values per colour; the tests expect RED and BLUE to draw close to pure red and blue,
// while GREEN is only pushed in refused formats.
constexpr Yuv RED{81, 90, 240}, BLUE{41, 240, 110}, GREEN{145, 54, 34};

// One picture of `format` in one colour; every plane is filled, whatever its size.
AvFramePtr picture(AVPixelFormat format, Yuv colour) {
  AvFramePtr f = makeAvFrame();
  f->format = format;
  f->width = W;
  f->height = H;
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  const uint8_t values[3] = {colour.y, colour.u, colour.v};
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  // The loop stops at the first missing plane, so two-plane NV12 fills only data[0] and data[1];
  // chroma rows round up, e.g. 48 rows become 24 for 4:2:0 and stay 48 for 4:4:4.
  for (int plane = 0; plane < 3 && f->data[plane]; ++plane) {
    int rows = plane == 0 ? H : AV_CEIL_RSHIFT(H, d->log2_chroma_h);
    for (int row = 0; row < rows; ++row)
      memset(f->data[plane] + size_t(row) * f->linesize[plane], values[plane], f->linesize[plane]);
  }
  return f;
}

struct Layer : ::testing::Test {
  void SetUp() override {
    setenv("TAVRIN_LOG_DIR", logDir.path().c_str(), 1);
    // ARGB8888 packs a pixel as 0xAARRGGBB, so masking with 0xFFFFFF in draw gives 0xRRGGBB.
    surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surface, nullptr);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    queue.allocate(8);
    // init fills the texture with black, so a draw before any push shows black.
    ASSERT_TRUE(layer.init(renderer, W, H));
  }
  void TearDown() override {
    layer.uninit();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    unsetenv("TAVRIN_LOG_DIR");
  }
  // Draws one frame and returns the middle pixel as 0xRRGGBB.
  uint32_t draw() {
    SDL_RenderClear(renderer);
    layer.render(SDL_Rect{0, 0, W, H});
    SDL_RenderPresent(renderer);
    // pitch is in bytes; dividing by 4 gives 32-bit pixels per row.
    return static_cast<uint32_t*>(surface->pixels)[size_t(H / 2) * (surface->pitch / 4) + W / 2] & 0xFFFFFF;
  }
  void push(AVPixelFormat format, Yuv colour) {
    AvFramePtr f = picture(format, colour);
    ASSERT_TRUE(f);
    ASSERT_TRUE(queue.push(f.get()));
  }
  std::string log() { return test::readFile(logDir.file("TavrinMirrorClient.log")); }

  test::TempDir logDir;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  FrameQueue queue;
  VideoLayer layer{queue};
};

bool near(uint32_t rgb, uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(rgb >> shift & 0xFF) - int(want >> shift & 0xFF)) > 40) return false;
  return true;
}

}  // namespace

TEST_F(Layer, OtherFormatsKeepThePreviousPictureAndAreLoggedOnce) {
  push(AV_PIX_FMT_YUV420P, RED);
  EXPECT_PRED2(near, draw(), 0xFF0000u);

  push(AV_PIX_FMT_YUV444P, GREEN);
  push(AV_PIX_FMT_YUV444P, GREEN);
  push(AV_PIX_FMT_NV12, GREEN);
  // Each draw pops one refused picture while the red texture is drawn again.
  for (int i = 0; i < 3; ++i) EXPECT_PRED2(near, draw(), 0xFF0000u) << i;
  EXPECT_EQ(queue.count(), 0u);  // refused pictures leave the queue all the same

  std::string text = log();
  // Two lines: the repeated yuv444p picture is not logged a second time, nv12 is.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("yuv444p"), std::string::npos) << text;
  EXPECT_NE(text.find("nv12"), std::string::npos) << text;

  // Full-range 4:2:0 is uploaded as well and replaces the red picture.
  push(AV_PIX_FMT_YUVJ420P, BLUE);
  EXPECT_PRED2(near, draw(), 0x0000FFu);
}
