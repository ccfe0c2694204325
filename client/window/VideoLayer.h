#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "client/view/GraphicItem.h"
#include "platform/SdlHandles.h"

struct AVFrame;

namespace tavrin {

class FrameQueue;

// The phone's picture: each frame takes the oldest decoded picture from the
// frame queue, uploads its planes straight into a streaming texture and lets
// SDL scale it into the video rectangle. Black until the first picture. A
// picture that is not YUV 4:2:0 is taken but not uploaded: the previous one
// stays, and the first of each such format is logged.
class VideoLayer : public GraphicItem {
 public:
  explicit VideoLayer(FrameQueue& queue);
  ~VideoLayer() override;
  VideoLayer(const VideoLayer&) = delete;
  VideoLayer& operator=(const VideoLayer&) = delete;

  // Told, on the main thread, how long each uploaded picture waited in the queue.
  using ShownHook = std::function<void(std::chrono::steady_clock::time_point taken,
                                       std::chrono::steady_clock::duration waited)>;
  void setShownHook(ShownHook hook) { shown_ = std::move(hook); }

  bool init(SDL_Renderer* renderer, int width, int height) override;
  void uninit() override;
  // The renderer never turns the video layer; the picture carries its own size.
  void rotate(int) override;
  int width() const override { return textureWidth_; }
  int height() const override { return textureHeight_; }
  void render(const SDL_Rect& destination) override;
  // A picture waits in the queue.
  bool hasNews() override;
  // Draws the last picture darker until the next one is uploaded (a stream
  // that stopped; the picture is old).
  void setDimmed(bool dimmed) { dimmed_ = dimmed; }
  bool dimmed() const { return dimmed_; }
  // The picture shown last, at its decoded size (a reference of our own);
  // null before the first one.
  const AVFrame* shownPicture() const;

 private:
  bool makeTexture(int width, int height);
  bool uploadable(const AVFrame* picture);

  SDL_Renderer* renderer_ = nullptr;
  SdlTexture texture_;
  FrameQueue& queue_;
  bool taken_ = false;
  int textureWidth_ = 0, textureHeight_ = 0;
  int refusedFormat_ = -1;  // the last format logged as refused
  bool dimmed_ = false;
  ShownHook shown_;
  struct FrameFree {
    void operator()(AVFrame* frame) const;
  };
  std::unique_ptr<AVFrame, FrameFree> last_;
};

}  // namespace tavrin
