#pragma once

#include "client/keymap/ControlItem.h"
#include "client/keymap/TextImage.h"

namespace tavrin {

class VirtualTouchDevice;

// A finger held on the button's centre while its key is held. The key is
// pressed again every frame it stays down; the device sends nothing for an
// unchanged contact, so the phone sees one touch.
class KeyButton : public PictureItem {
 public:
  // A new button has no key yet (KEY_CODE_NONE).
  KeyButton(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t x, int32_t y, int32_t width,
            int32_t height);

  int32_t code() const { return code_; }
  void setCode(int32_t code) override { code_ = code; }
  bool isKeyButton() const override { return true; }

  void press(int32_t x, int32_t y) override;
  void release(int32_t x, int32_t y) override;

 private:
  int32_t code_ = KEY_CODE_NONE;
  VirtualTouchDevice* device_;
};

// A key button the right mouse button switches off and on again.
class MouseKey : public PictureItem {
 public:
  MouseKey(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y,
           int32_t width, int32_t height);

  int32_t code() const { return code_; }
  bool enabled() const { return enabled_; }

  void press(int32_t x, int32_t y) override;
  // While disabled nothing is lifted: a finger placed before the switch
  // stays down until the key is used again after re-enabling.
  void release(int32_t x, int32_t y) override;
  void onMouseEvent(uint32_t eventType, uint32_t button, int32_t x, int32_t y) override;

 private:
  bool enabled_ = true;
  int32_t code_;
  VirtualTouchDevice* device_;
};

// One tap on the button when its key goes down and a second tap, at an offset
// from the centre, when it comes up. A mouse-button code taps where the
// button went down and where it came up.
class QuickViewButton : public PictureItem {
 public:
  QuickViewButton(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y,
                  int32_t width, int32_t height, int32_t deltaX, int32_t deltaY);

  int32_t code() const { return code_; }
  int32_t deltaX() const { return deltaX_; }
  int32_t deltaY() const { return deltaY_; }
  int32_t releaseX() const { return releaseX_; }
  int32_t releaseY() const { return releaseY_; }

  // Keeps the release point at centre + delta, also when the move is refused.
  bool setPosition(int32_t x, int32_t y) override;
  void press(int32_t x, int32_t y) override;
  void release(int32_t x, int32_t y) override;

 private:
  void tap(int32_t x, int32_t y);

  int32_t code_;
  int32_t deltaX_, deltaY_;
  int32_t releaseX_, releaseY_;
  bool pressed_ = false;
  VirtualTouchDevice* device_;
};

}  // namespace tavrin
