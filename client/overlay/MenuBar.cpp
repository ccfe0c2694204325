/*
 * Fills the base table with the back, home and menu phone keys, in MenuBar::Index order. It sizes
 * the bar wide in orientations 0 and 2 and tall in 1 and 3, and sizes each button from the home
 * button's frame aspect ratio.
 */
#include "client/overlay/MenuBar.h"

#include <algorithm>


namespace tavrin {

namespace {
// Linux key codes the phone's input daemon presses.
constexpr int32_t KEY_BACK = 158, KEY_HOME = 102, KEY_MENU = 139;
}  // namespace

MenuBar::MenuBar(PhoneController& controller, MessageBoard& board) : BaseBar(controller, board) {
  addButton("Data/back.png", Action::PhoneKey, KEY_BACK, true);
  addButton("Data/home.png", Action::PhoneKey, KEY_HOME, true);
  addButton("Data/menu.png", Action::PhoneKey, KEY_MENU, true);
}

void MenuBar::swapSize(int orientation) {
  // The size is rebuilt from its short and long sides, not swapped: a 720 x 65 bar becomes 65 x
  // 720 in orientation 1, and 720 x 65 again in orientation 2.
  int small = std::min(width_, height_), large = std::max(width_, height_);
  bool wide = orientation == 0 || orientation == 2;
  width_ = wide ? large : small;
  height_ = wide ? small : large;
}

void MenuBar::layoutPortrait() {
  const Button& home = button(HOME);
  // With no picture loaded the natural height is 0; the layout is left as it was rather than
  // dividing by zero.
  if (home.naturalHeight() <= 0) return;
  double r = double(home.naturalWidth()) / double(home.naturalHeight());
  // A 144 x 96 frame gives r = 1.5; at height 65 each button is int(97.5) = 97 wide, and the
  // margin is (720 - 291) / 2 = 214.
  placeInLine({BACK, HOME, MENU}, false, int(height_ * r), height_);
}

void MenuBar::layoutLandscape() {
  const Button& home = button(HOME);
  if (home.naturalHeight() <= 0) return;
  double r = double(home.naturalWidth()) / double(home.naturalHeight());
  // Turned to 65 wide: int(65 / 1.5) = 43 long each, with margin (720 - 129) / 2 = 295.
  placeInLine({BACK, HOME, MENU}, true, int(width_ / r), width_);
}

}  // namespace tavrin
