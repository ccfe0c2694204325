#pragma once

#include <memory>
#include <string>

#include <SDL.h>

#include "platform/SdlHandles.h"

namespace tavrin {

// A bar button: where it sits in the bar, its state and its tooltip.
class Button {
 public:
  enum State : int32_t { NORMAL = 0, HOVERED = 1, PRESSED = 2 };

  virtual ~Button() = default;
  virtual int naturalWidth() const = 0;
  virtual int naturalHeight() const = 0;
  // Loads the picture from programPath(path) on `renderer`.
  virtual bool load(const std::string& path) = 0;
  virtual void draw() = 0;
  virtual void unload() = 0;

  // Edges included, so a point on the edge two buttons share is on both.
  bool hitTest(int x, int y) const {
    return rect.x <= x && x <= rect.x + rect.w && rect.y <= y && y <= rect.y + rect.h;
  }

  int32_t state = NORMAL;
  SDL_Rect rect{0, 0, 0, 0};
  SDL_Renderer* renderer = nullptr;
  std::string tooltip;
};

// A button whose picture is a vertical strip of three equal frames: normal,
// hovered, pressed.
class ImageButton : public Button {
 public:
  int naturalWidth() const override { return naturalWidth_; }
  int naturalHeight() const override { return naturalHeight_; }
  bool load(const std::string& path) override;
  void draw() override;
  void unload() override;

  const SDL_Rect& source(int state) const { return sources_[state]; }

 private:
  SdlTexture image_;
  int naturalWidth_ = 0, naturalHeight_ = 0;
  SDL_Rect sources_[3]{};
};

}  // namespace tavrin
