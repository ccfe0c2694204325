#pragma once

#include "client/overlay/BaseBar.h"

namespace tavrin {

// The navigation keys back, home and menu: a row under the video in
// portrait, a column beside it in landscape.
class MenuBar : public BaseBar {
 public:
  enum Index : size_t { BACK, HOME, MENU };
  MenuBar(PhoneController& controller, MessageBoard& board);

 protected:
  void swapSize(int orientation) override;
  void layoutPortrait() override;
  void layoutLandscape() override;
};

}  // namespace tavrin
