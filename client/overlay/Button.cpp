/*
 * Loads a picture strip as a texture, splits it into three frames of equal height, and draws the
 * frame picked by the button's state into its rect.
 */
#include "client/overlay/Button.h"

#include <SDL_image.h>

#include "common/ProgramPath.h"

namespace tavrin {

bool ImageButton::load(const std::string& path) {
  if (!renderer) return false;
  SdlSurface surface(IMG_Load(programPath(path).c_str()));
  if (!surface) return false;
  image_.reset(SDL_CreateTextureFromSurface(renderer, surface.get()));
  if (!image_) return false;
  const int w = surface->w, h = surface->h;
  naturalWidth_ = w;
  // Integer division: a 96 x 288 strip gives three 96 x 96 frames at y 0, 96 and 192, and any
  // leftover rows are never drawn.
  naturalHeight_ = h / 3;
  for (int s = 0; s < 3; ++s) sources_[s] = SDL_Rect{0, s * naturalHeight_, w, naturalHeight_};
  return true;
}

void ImageButton::draw() {
  // A state outside 0..2 draws nothing, which keeps the index into sources_ in range.
  if (!image_ || !renderer || state < NORMAL || state > PRESSED) return;
  SDL_RenderCopy(renderer, image_.get(), &sources_[state], &rect);
}

void ImageButton::unload() { image_.reset(); }

}  // namespace tavrin
