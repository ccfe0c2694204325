/*
 * Loads item pictures and draws item labels with SDL_image and SDL_ttf, caching both in
 * function-local maps: fonts by path and point size, and pictures by renderer and path, held
 * weakly so a texture lives while some item holds it. An item takes its hint picture when built,
 * its background from loadBackground and its text from setLabel. renderLabel fits the text by
 * trying smaller sizes, on one line or wrapped, and finally cutting it with an ellipsis; draw and
 * drawSmall copy the textures around the centre.
 */
#include "client/keymap/TextImage.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <map>
#include <utility>

#include "common/ProgramPath.h"

namespace tavrin {

bool ItemImage::load(SDL_Renderer* renderer, const std::string& relativePath) {
  // Resetting first means a failed load leaves no stale texture or size.
  reset();
  if (!renderer) return false;
  std::string path = programPath(relativePath);
  if (path.empty()) return false;
  texture_.reset(IMG_LoadTexture(renderer, path.c_str()));
  if (!texture_) return false;
  SDL_QueryTexture(texture_.get(), nullptr, nullptr, &width_, &height_);
  return true;
}

void ItemImage::reset() {
  texture_.reset();
  width_ = height_ = 0;
}

namespace {

// Fonts by point size, kept open for every item: a handful of sizes serve a
// whole map. Main thread only, as the items are.
std::shared_ptr<TTF_Font> sharedFont(int pointSize) {
  constexpr size_t MAX_SIZES = 16;
  static std::map<std::pair<std::string, int>, std::shared_ptr<TTF_Font>> fonts;
  const std::string path = programPath(TextImage::FONT_FILE);
  // TTF is started on first use; a failed start, an empty path or a size below 1 gives null.
  if (path.empty() || pointSize < 1 || (!TTF_WasInit() && TTF_Init() != 0)) return nullptr;
  auto key = std::make_pair(path, pointSize);
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  // At sixteen sizes, fonts held only by the cache are dropped; if all are still in use, the new
  // font is returned without being cached.
  if (fonts.size() >= MAX_SIZES)
    std::erase_if(fonts, [](const auto& entry) { return entry.second.use_count() == 1; });
  TtfFont font(TTF_OpenFont(path.c_str(), pointSize));
  if (!font) return nullptr;
  std::shared_ptr<TTF_Font> shared(std::move(font));
  if (fonts.size() < MAX_SIZES) fonts.emplace(key, shared);
  return shared;
}

// Pictures by renderer and path, alive while an item uses them (a renderer
// frees its textures when it goes, so none may be kept beyond the items).
TextImage::SharedPicture sharedPicture(SDL_Renderer* renderer, const std::string& relativePath) {
  struct Entry {
    std::weak_ptr<SDL_Texture> texture;
    int width = 0, height = 0;
  };
  static std::map<std::pair<SDL_Renderer*, std::string>, Entry> pictures;
  if (!renderer) return {};
  auto key = std::make_pair(renderer, relativePath);
  // A live cached texture is shared; an expired one falls through and is loaded again.
  if (auto it = pictures.find(key); it != pictures.end())
    if (auto texture = it->second.texture.lock()) return {texture, it->second.width, it->second.height};
  // Each miss sweeps out expired entries, so closed renderers and unused paths do not pile up.
  std::erase_if(pictures, [](const auto& entry) { return entry.second.texture.expired(); });
  const std::string path = programPath(relativePath);
  SdlTexture texture(path.empty() ? nullptr : IMG_LoadTexture(renderer, path.c_str()));
  if (!texture) return {};
  TextImage::SharedPicture picture;
  picture.texture = std::move(texture);
  SDL_QueryTexture(picture.texture.get(), nullptr, nullptr, &picture.width, &picture.height);
  // Only a weak pointer is kept; the returned shared pointer is what keeps the texture alive.
  pictures[key] = {picture.texture, picture.width, picture.height};
  return picture;
}

// Drops the last UTF-8 character of text.
void dropLastCharacter(std::string& text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
  // Continuation bytes (top bits 10) were popped above; this pops the lead byte, so a multi-byte
  // character goes whole.
  if (!text.empty()) text.pop_back();
}

int widestWord(TTF_Font* font, const std::string& text) {
  int widest = 0;
  // Using start <= size lets a trailing space end the loop at size + 1; empty words from double
  // spaces are skipped.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    int w = 0, h = 0;
    if (end > start && TTF_SizeUTF8(font, text.substr(start, end - start).c_str(), &w, &h) == 0)
      widest = std::max(widest, w);
    start = end + 1;
  }
  return widest;
}

}  // namespace

TextImage::TextImage(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t width, int32_t height)
    : renderer_(renderer) {
  // Position comes before size; each call rebuilds the rectangle.
  setPosition(x, y);
  setSize(width, height);
  hint_ = sharedPicture(renderer, HINT_IMAGE);
}

TextImage::~TextImage() = default;

bool TextImage::loadBackground(const std::string& relativePath) {
  background_ = sharedPicture(renderer_, relativePath);
  return background_.texture != nullptr;
}

void TextImage::setLabel(const std::string& text, const std::string& shown) {
  if (text.empty()) return;
  label_ = text;
  hintText_ = shown;
  if (!fontTried_) {
    // One try per item: a missing font leaves the item without a label
    // texture instead of retrying on every relabel.
    fontTried_ = true;
    // The point size comes from the width, once; fontSize_ stays 0 when no font opens, and
    // renderLabel then draws no label.
    const int size = labelPointSize(width_);
    if (sharedFont(size)) fontSize_ = size;
  }
  renderLabel();
}

void TextImage::renderLabel() {
  labelTexture_.reset();
  labelW_ = labelH_ = shownSize_ = 0;
  // A hint text, when set, is drawn in place of the label.
  const std::string text = hintText_.empty() ? label_ : hintText_;
  shown_ = text;
  if (!fontSize_) return;
  const int maxW = std::max(1, int(width_ * LABEL_WIDTH_SHARE)), maxH = std::max(1, int(height_ * 0.8));
  // A fontSize_ of 30 gives a floor of 10; any size up to 20 gives 6.
  const int smallest = std::max(6, fontSize_ / 3);
  const SDL_Color white{255, 255, 255, 255};
  auto fits = [&](const SdlSurface& surface) { return surface && surface->w <= maxW && surface->h <= maxH; };

  SdlSurface surface;
  // Smaller type first, on one line or, where the words fit, on several.
  for (int size = fontSize_; size >= smallest && !surface; size = std::min(size - 1, size * 9 / 10)) {
    std::shared_ptr<TTF_Font> font = sharedFont(size);
    if (!font) break;
    int w = 0, h = 0;
    if (TTF_SizeUTF8(font.get(), text.c_str(), &w, &h) == 0 && w <= maxW && h <= maxH) {
      surface.reset(TTF_RenderUTF8_Blended(font.get(), text.c_str(), white));
    } else if (text.find(' ') != std::string::npos && TTF_FontLineSkip(font.get()) * 2 <= maxH &&
               widestWord(font.get(), text) <= maxW) {
      TTF_SetFontWrappedAlign(font.get(), TTF_WRAPPED_ALIGN_CENTER);
      surface.reset(TTF_RenderUTF8_Blended_Wrapped(font.get(), text.c_str(), white, uint32_t(maxW)));
    }
    // Wrapped text can still exceed the box; such a surface is dropped and the next size is tried.
    if (surface && !fits(surface)) surface.reset();
    if (surface) shownSize_ = size;
  }
  // Then the smallest type, cut with an ellipsis.
  if (!surface) {
    std::shared_ptr<TTF_Font> font = sharedFont(smallest);
    std::string cut = text;
    while (font && !surface && !cut.empty()) {
      dropLastCharacter(cut);
      const std::string candidate = cut + ELLIPSIS;
      int w = 0, h = 0;
      // A candidate that is too large or fails to measure loses one more character; if the text
      // runs out, nothing is drawn.
      if (TTF_SizeUTF8(font.get(), candidate.c_str(), &w, &h) != 0 || w > maxW || h > maxH) continue;
      surface.reset(TTF_RenderUTF8_Blended(font.get(), candidate.c_str(), white));
      shown_ = candidate;
      shownSize_ = smallest;
    }
  }
  if (!surface) {
    shown_.clear();
    return;
  }
  labelW_ = surface->w;
  labelH_ = surface->h;
  // The label's size is kept even without a renderer, though no texture is made.
  if (renderer_) labelTexture_.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
}

void TextImage::draw() {
  if (!renderer_) return;
  if (background_.texture) {
    // The background is stretched over the item's square.
    SDL_Rect to{x_ - width_ / 2, y_ - height_ / 2, width_, height_};
    SDL_RenderCopy(renderer_, background_.texture.get(), nullptr, &to);
  }
  if (labelTexture_) {
    // The label is centred and raised 5 px.
    SDL_Rect to{x_ - labelW_ / 2, y_ - labelH_ / 2 - 5, labelW_, labelH_};
    SDL_RenderCopy(renderer_, labelTexture_.get(), nullptr, &to);
  }
}

void TextImage::drawSmall() {
  if (!renderer_) return;
  if (hint_.texture) {
    // The hint and the label are drawn at half size around the same centre, with the label again 5
    // px up.
    int w2 = int(width_ * 0.5), h2 = int(height_ * 0.5);
    SDL_Rect to{x_ - w2 / 2, y_ - h2 / 2, w2, h2};
    SDL_RenderCopy(renderer_, hint_.texture.get(), nullptr, &to);
  }
  if (labelTexture_) {
    int lw2 = int(labelW_ * 0.5), lh2 = int(labelH_ * 0.5);
    SDL_Rect to{x_ - lw2 / 2, y_ - lh2 / 2 - 5, lw2, lh2};
    SDL_RenderCopy(renderer_, labelTexture_.get(), nullptr, &to);
  }
}

}  // namespace tavrin
