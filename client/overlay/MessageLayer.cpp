/*
 * Draws the MessageBoard's current text over the video. render asks the board for the text at the
 * current tick, renders it white and word-wrapped to area_'s width into a texture, and centres it
 * in area_. The texture is reused while the text and the wrap width stay the same. shownText_
 * records what the last frame drew, and hasNews compares it with the board, so an expiring message
 * also brings one more frame.
 */
#include "client/overlay/MessageLayer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include "client/overlay/MessageBoard.h"
#include "common/ProgramPath.h"

namespace tavrin {

Rect CMessageLayer::textAreaFor(int width, int height, int rotation) {
  // The stored, unturned size is used: for a layer inited 1080 x 1920, a landscape rotation gives
  // b = 1080 and c = 1920, so the area is {0, 540, 1920, 540}, the lower half of the turned view.
  int b = isLandscape(rotation) ? width : height;
  int c = isLandscape(rotation) ? height : width;
  return {0, b / 2, c, b / 2};
}

bool CMessageLayer::init(SDL_Renderer* renderer, int width, int height) {
  // height / 2 <= 0 rejects a height of 1, which would leave an empty text area.
  if (width <= 0 || height <= 0 || !renderer || height / 2 <= 0) return false;
  renderer_ = renderer;
  width_ = width;
  height_ = height;
  area_ = {0, height / 2, width, height / 2};
  // TTF is set up once for the process; the font size is height / 30, for example 64 for a height
  // of 1920.
  if (!TTF_WasInit() && TTF_Init() != 0) return false;
  font_.reset(TTF_OpenFont(programPath("Data/font.ttf").c_str(), fontSizeFor(height)));
  return font_ != nullptr;
}

void CMessageLayer::uninit() {
  width_ = height_ = 0;
  font_.reset();
  releaseTexture();
}

void CMessageLayer::rotate(int rotation) {
  int b = isLandscape(rotation) ? width_ : height_;
  int c = isLandscape(rotation) ? height_ : width_;
  // Same guard as init: a turn that would give an empty area keeps the old one.
  if (c > 0 && b > 1) area_ = textAreaFor(width_, height_, rotation);
}

void CMessageLayer::releaseTexture() {
  texture_.reset();
  textureW_ = textureH_ = 0;
  renderedText_.clear();
}

// current can clear an expired message; empty text against the last shown text then counts as
// news, so the old text gets wiped.
bool CMessageLayer::hasNews() { return board_.current(SDL_GetTicks()) != shownText_; }

void CMessageLayer::render(const SDL_Rect&) {
  // Cleared first, so that any return below without drawing leaves "nothing shown".
  shownText_.clear();
  const std::string& text = board_.current(SDL_GetTicks());
  if (text.empty() || !font_ || !renderer_) return;
  // Also rebuilt when a rotation changed the area's width, since the wrapping depends on it.
  if (!texture_ || text != renderedText_ || area_.w != renderedWrap_) {
    releaseTexture();
    SdlSurface surface(TTF_RenderUTF8_Blended_Wrapped(font_.get(), text.c_str(), SDL_Color{255, 255, 255, 255},
                                                      static_cast<Uint32>(area_.w)));
    if (!surface) return;  // nothing this frame; the message keeps its time
    texture_.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
    if (!texture_) return;
    SDL_QueryTexture(texture_.get(), nullptr, nullptr, &textureW_, &textureH_);
    renderedText_ = text;
    renderedWrap_ = area_.w;
  }
  // Centred in the area: with area {0, 960, 1080, 960} and a 400 x 64 texture, the text lands at x
  // 340, y 960 + 448 = 1408.
  SDL_Rect to{area_.x + (area_.w - textureW_) / 2, area_.y + (area_.h - textureH_) / 2, textureW_, textureH_};
  SDL_RenderCopy(renderer_, texture_.get(), nullptr, &to);
  shownText_ = text;
}

}  // namespace tavrin
