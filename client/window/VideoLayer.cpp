/*
 * Draws the decoded video. Each render takes the front picture of the FrameQueue, uploads its
 * three planes into a YV12 streaming texture when it is YUV 4:2:0, and copies the texture scaled
 * into the destination rectangle. The picture is popped afterwards whether it was uploaded or
 * refused. init must run first: render does nothing without a renderer, and the texture is remade
 * against that renderer whenever a picture's size differs. last_ keeps a reference to the last
 * uploaded picture for shownPicture, and dimming is applied as a colour mod until the next upload.
 */
#include "client/window/VideoLayer.h"

#include <SDL.h>

#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "client/video/FrameQueue.h"
#include "platform/Log.h"

namespace tavrin {

namespace {
constexpr const char* LOG_TAG = "TavrinMirrorClient";
// How bright a dimmed picture is drawn, of 255.
constexpr Uint8 DIMMED_LEVEL = 96;
}

// last_ starts as an allocated but empty frame with a null data[0], so shownPicture reports
// nothing until the first upload takes a reference.
VideoLayer::VideoLayer(FrameQueue& queue) : queue_(queue), last_(av_frame_alloc()) {}

void VideoLayer::FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }

const AVFrame* VideoLayer::shownPicture() const { return last_ && last_->data[0] ? last_.get() : nullptr; }

VideoLayer::~VideoLayer() { uninit(); }

bool VideoLayer::makeTexture(int width, int height) {
  texture_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, width, height));
  // On failure both sizes drop to 0, so the next picture, whatever its size, differs and render
  // tries to create the texture again.
  textureWidth_ = texture_ ? width : 0;
  textureHeight_ = texture_ ? height : 0;
  return texture_ != nullptr;
}

bool VideoLayer::init(SDL_Renderer* renderer, int width, int height) {
  if (!renderer || width <= 0 || height <= 0) return false;
  renderer_ = renderer;
  if (!makeTexture(width, height)) return false;
  // Black in YUV: luma 0, both chroma planes at their middle.
  int cw = width / 2, ch = height / 2;
  std::vector<uint8_t> y(size_t(width) * height, 0), c(size_t(cw) * ch, 128);
  // The same neutral buffer feeds both chroma planes; each pitch equals the plane width because
  // the vectors are packed, e.g. 64x48 gives 32x24 chroma rows of 32 bytes.
  return SDL_UpdateYUVTexture(texture_.get(), nullptr, y.data(), width, c.data(), cw, c.data(), cw) == 0;
}

void VideoLayer::uninit() {
  texture_.reset();
  textureWidth_ = textureHeight_ = 0;
}

void VideoLayer::rotate(int) { throw std::logic_error("The method or operation is not implemented."); }

bool VideoLayer::uploadable(const AVFrame* picture) {
  // Full-range 4:2:0 has the same planes; anything else would be drawn as garbage.
  if (picture->format == AV_PIX_FMT_YUV420P || picture->format == AV_PIX_FMT_YUVJ420P) return true;
  // Only the last refused format is remembered: yuv444p, yuv444p, nv12 logs two lines, while
  // alternating between two refused formats would log each switch.
  if (picture->format != refusedFormat_) {
    refusedFormat_ = picture->format;
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(picture->format));
    logFileLine(LOG_TAG, "video: pictures in format %s are not shown (4:2:0 expected)", name ? name : "unknown");
  }
  return false;
}

bool VideoLayer::hasNews() { return queue_.count() > 0; }

void VideoLayer::render(const SDL_Rect& destination) {
  if (!renderer_) return;
  auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  const AVFrame* picture = queue_.peekFront(now, &waited);
  if (picture && uploadable(picture)) {
    // A picture of another size remakes the texture at that size; if this fails, texture_ is null
    // and nothing is drawn this frame.
    if (picture->width != textureWidth_ || picture->height != textureHeight_)
      makeTexture(picture->width, picture->height);
    if (texture_) {
      SDL_Rect area{0, 0, picture->width, picture->height};
      SDL_UpdateYUVTexture(texture_.get(), &area, picture->data[0], picture->linesize[0], picture->data[1],
                           picture->linesize[1], picture->data[2], picture->linesize[2]);
      if (shown_) shown_(now, waited);
      // Any upload ends dimming, so a dimmed picture lasts only until fresh video arrives.
      dimmed_ = false;
      // Kept for a screenshot at the picture's own size.
      if (last_) {
        av_frame_unref(last_.get());
        // The old reference is dropped first; if the new one cannot be taken, last_ stays empty
        // and shownPicture returns null.
        if (av_frame_ref(last_.get(), picture) < 0) av_frame_unref(last_.get());
      }
    }
  }
  // This runs even when nothing new was uploaded, so the previous picture, or init's black, is
  // redrawn on every frame.
  if (texture_) {
    SDL_Rect source{0, 0, textureWidth_, textureHeight_};
    const Uint8 level = dimmed_ ? DIMMED_LEVEL : 255;
    SDL_SetTextureColorMod(texture_.get(), level, level, level);
    SDL_RenderCopy(renderer_, texture_.get(), &source, &destination);
  }
  // The pop comes last because the picture pointer belongs to the queue's front; refused pictures
  // leave the queue here too.
  if (picture) queue_.popFront();
}

}  // namespace tavrin
