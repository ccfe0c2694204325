#pragma once

#include <cstdint>

#include "client/view/ViewLayout.h"

namespace tavrin {

// A square the user can drag about while editing keys: a centre, a size and
// the bounding rectangle around the centre, in view coordinates.
class MoveableItem {
 public:
  virtual ~MoveableItem() = default;
  // False, changing nothing, for a negative coordinate.
  virtual bool setPosition(int32_t x, int32_t y);
  virtual bool getPosition(int32_t* x, int32_t* y) const;
  // False, changing nothing, for a size below 1; the centre stays.
  virtual bool setSize(int32_t width, int32_t height);
  virtual bool getSize(int32_t* width, int32_t* height) const;
  // Both edges of the rectangle count as inside.
  virtual bool hitTest(int32_t x, int32_t y) const;

  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const Rect& rect() const { return rect_; }

 protected:
  void updateRect();

  int32_t x_ = 0, y_ = 0;
  int32_t width_ = 0, height_ = 0;
  Rect rect_;
};

}  // namespace tavrin
