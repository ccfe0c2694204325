#pragma once

#include <memory>
#include <string>

#include "client/keymap/ControlItem.h"
#include "client/keymap/DrawableItem.h"
#include "platform/SdlHandles.h"

namespace tavrin {

// An owned texture and its size; empty when the picture could not be loaded,
// and drawing an empty one draws nothing.
class ItemImage {
 public:
  ItemImage() = default;
  ItemImage(const ItemImage&) = delete;
  ItemImage& operator=(const ItemImage&) = delete;

  // Loads a picture from a path under the program directory ("Data/x.png").
  bool load(SDL_Renderer* renderer, const std::string& relativePath);
  void reset();
  SDL_Texture* texture() const { return texture_.get(); }
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  SdlTexture texture_;
  int width_ = 0, height_ = 0;
};

// The picture of a key-map item: a background image with a text label over
// it, drawn full size while editing and as a half-size hint while playing.
// Items share their pictures and fonts (one font per point size), so an item
// costs little more than its label's texture.
class TextImage : public DrawableItem {
 public:
  static constexpr const char* HINT_IMAGE = "Data/keyhint.png";
  static constexpr const char* FONT_FILE = "Data/font.ttf";
  // The share of the item's width a label may take (the item is round).
  static constexpr double LABEL_WIDTH_SHARE = 0.85;
  static constexpr const char* ELLIPSIS = "\u2026";

  // Sets position and size and loads the hint image.
  TextImage(SDL_Renderer* renderer, int32_t x, int32_t y, int32_t width, int32_t height);
  ~TextImage() override;
  TextImage(const TextImage&) = delete;
  TextImage& operator=(const TextImage&) = delete;

  // The background; a picture that fails to load leaves none.
  bool loadBackground(const std::string& relativePath);

  // An empty text changes nothing. The label is the text kept (the alias a
  // save writes); the item shows `shown` instead when given (a hint). The
  // font's size is set the first time, at 0.55 × the item's width then, and
  // kept; a text too wide for the item is drawn smaller, on two lines, or
  // cut with an ellipsis, never over the item's edge.
  void setLabel(const std::string& text, const std::string& shown = std::string());
  const std::string& labelText() const { return label_; }
  // The text as drawn (hint, fitted, maybe cut).
  const std::string& shownText() const { return shown_; }

  // Point size of the label font for an item width.
  static int labelPointSize(int32_t width) { return int(width / 1.8181818181818181); }
  // The size the font was first opened at; 0 while no font is open.
  int openedPointSize() const { return fontSize_; }
  // The size the label is drawn at.
  int shownPointSize() const { return shownSize_; }
  int labelWidth() const { return labelW_; }
  int labelHeight() const { return labelH_; }
  bool hasBackground() const { return background_.texture != nullptr; }
  bool hasHint() const { return hint_.texture != nullptr; }

  void draw() override;
  void drawSmall() override;

  // A picture shared by the items of one renderer.
  struct SharedPicture {
    std::shared_ptr<SDL_Texture> texture;
    int width = 0, height = 0;
  };

 protected:
  SDL_Renderer* renderer_;

 private:
  void renderLabel();

  std::string label_, shown_, hintText_;
  SdlTexture labelTexture_;
  int labelW_ = 0, labelH_ = 0;
  SharedPicture background_;
  SharedPicture hint_;
  bool fontTried_ = false;
  int fontSize_ = 0, shownSize_ = 0;
};

// An item with its picture: what every key-map item is.
class PictureItem : public ControlItem, public TextImage {
 public:
  using TextImage::TextImage;
  using ControlItem::picture;
  TextImage* picture() override { return this; }
};

}  // namespace tavrin
