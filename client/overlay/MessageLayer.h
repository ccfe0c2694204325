#pragma once

#include <string>

#include "client/view/GraphicItem.h"
#include "client/view/ViewLayout.h"
#include "platform/SdlHandles.h"


namespace tavrin {

class MessageBoard;

// Topmost layer: the message board's text, word-wrapped and centred in the
// lower half of the video view.
class CMessageLayer : public GraphicItem {
 public:
  explicit CMessageLayer(MessageBoard& board) : board_(board) {}
  ~CMessageLayer() override = default;
  CMessageLayer(const CMessageLayer&) = delete;
  CMessageLayer& operator=(const CMessageLayer&) = delete;

  bool init(SDL_Renderer* renderer, int width, int height) override;
  void uninit() override;
  void rotate(int rotation) override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  void render(const SDL_Rect& destination) override;
  // The board's text differs from what the last frame showed.
  bool hasNews() override;

  static int fontSizeFor(int height) { return height / 30; }
  static Rect textAreaFor(int width, int height, int rotation);
  const Rect& textArea() const { return area_; }

 private:
  void releaseTexture();

  MessageBoard& board_;
  SDL_Renderer* renderer_ = nullptr;
  TtfFont font_;
  SdlTexture texture_;
  int textureW_ = 0, textureH_ = 0;
  Rect area_;
  int width_ = 0, height_ = 0;
  // What the texture shows, so an unchanged message is not rendered again.
  std::string renderedText_;
  int renderedWrap_ = 0;
  // What the last render put on the screen: empty when it drew nothing.
  std::string shownText_;
};

}  // namespace tavrin
