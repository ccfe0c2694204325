#include "client/keymap/TextImage.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include "common/ProgramPath.h"

namespace tavrin {

bool ItemImage::load(SDL_Renderer* renderer, const std::string& relativePath) {
  reset();
  if (!renderer) return false;
  std::string path = programPath(relativePath);
  if (path.empty()) return false;
  texture_ = IMG_LoadTexture(renderer, path.c_str());
  if (!texture_) return false;
  SDL_QueryTexture(texture_, nullptr, nullptr, &width_, &height_);
  return true;
}

void ItemImage::reset() {
  if (texture_) SDL_DestroyTexture(texture_);
  texture_ = nullptr;
  width_ = height_ = 0;
}

TextImage::TextImage(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t width, int32_t height)
    : renderer_(renderer) {
  setPosition(x, y);
  setSize(width, height);
  hint_.load(renderer, HINT_IMAGE);
}

TextImage::~TextImage() {
  if (labelTexture_) SDL_DestroyTexture(labelTexture_);
  if (font_) TTF_CloseFont(font_);
}

bool TextImage::loadBackground(const std::string& relativePath) { return background_.load(renderer_, relativePath); }

void TextImage::setLabel(const std::string& text) {
  if (text.empty()) return;
  label_ = text;
  if (!fontTried_) {
    // One try per item: a missing font leaves the item without a label
    // texture instead of retrying on every relabel.
    fontTried_ = true;
    std::string path = programPath(FONT_FILE);
    int size = labelPointSize(width_);
    if (!path.empty() && size > 0 && (TTF_WasInit() || TTF_Init() == 0)) {
      font_ = TTF_OpenFont(path.c_str(), size);
      if (font_) fontSize_ = size;
    }
  }
  if (labelTexture_) SDL_DestroyTexture(labelTexture_);
  labelTexture_ = nullptr;
  labelW_ = labelH_ = 0;
  if (!font_) return;
  SDL_Surface* surface = TTF_RenderUTF8_Blended(font_, label_.c_str(), SDL_Color{255, 255, 255, 255});
  if (!surface) return;
  labelW_ = surface->w;
  labelH_ = surface->h;
  if (renderer_) labelTexture_ = SDL_CreateTextureFromSurface(renderer_, surface);
  SDL_FreeSurface(surface);
}

void TextImage::draw() {
  if (!renderer_) return;
  if (background_.texture()) {
    SDL_Rect to{x_ - width_ / 2, y_ - height_ / 2, width_, height_};
    SDL_RenderCopy(renderer_, background_.texture(), nullptr, &to);
  }
  if (labelTexture_) {
    SDL_Rect to{x_ - labelW_ / 2, y_ - labelH_ / 2 - 5, labelW_, labelH_};
    SDL_RenderCopy(renderer_, labelTexture_, nullptr, &to);
  }
}

void TextImage::drawSmall() {
  if (!renderer_) return;
  if (hint_.texture()) {
    int w2 = int(width_ * 0.5), h2 = int(height_ * 0.5);
    SDL_Rect to{x_ - w2 / 2, y_ - h2 / 2, w2, h2};
    SDL_RenderCopy(renderer_, hint_.texture(), nullptr, &to);
  }
  if (labelTexture_) {
    int lw2 = int(labelW_ * 0.5), lh2 = int(labelH_ * 0.5);
    SDL_Rect to{x_ - lw2 / 2, y_ - lh2 / 2 - 5, lw2, lh2};
    SDL_RenderCopy(renderer_, labelTexture_, nullptr, &to);
  }
}

}  // namespace tavrin
