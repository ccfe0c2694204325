#pragma once

#include "client/keymap/MoveableItem.h"

namespace tavrin {

// A movable item that can draw itself full size (editing) or as a small
// hint (playing).
class DrawableItem : public MoveableItem {
 public:
  virtual void draw() = 0;
  virtual void drawSmall() = 0;
};

}  // namespace tavrin
