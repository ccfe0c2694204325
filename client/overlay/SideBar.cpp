/*
 * Fills the base table with seven entries: power and the two volume keys, the keyboard-forwarding
 * switch, a separator and the two key-map buttons. Loading also posts the initial forwarding-off
 * event and sets the key-map tooltips. The buttons are laid out in LINE order, a column in
 * orientations 0 and 2 and a row in 1 and 3. act handles the switch and the key-map buttons itself
 * by posting user events; clearing takes a second click within CLEAR_CONFIRM_MS. Phone keys fall
 * through to BaseBar.
 */
#include "client/overlay/SideBar.h"

#include <algorithm>

#include <SDL.h>

#include "client/events/UserEvents.h"
#include "client/overlay/MessageBoard.h"
#include "common/Text.h"

namespace tavrin {

namespace {
constexpr int32_t KEY_POWER = 116, KEY_VOLUMEUP = 115, KEY_VOLUMEDOWN = 114;
// From the top (or the left): the order the buttons are laid out in.
const std::vector<size_t> LINE = {SideBar::VOLUME_UP,  SideBar::POWER,    SideBar::VOLUME_DOWN, SideBar::INPUT_SWITCH,
                                  SideBar::SEPARATOR, SideBar::SET_KEYS, SideBar::CLEAR_KEYS};
}  // namespace

SideBar::SideBar(PhoneController& controller, MessageBoard& board) : BaseBar(controller, board) {
  // The order of these calls must match SideBar::Index, since entry() and button() look entries up
  // by those values.
  addButton("Data/power.png", Action::PhoneKey, KEY_POWER, true);
  addButton("Data/volumeup.png", Action::PhoneKey, KEY_VOLUMEUP, true);
  addButton("Data/volumedown.png", Action::PhoneKey, KEY_VOLUMEDOWN, true);
  addButton("Data/inputswitch.png", Action::KeyboardForward, 0, false);
  addButton("Data/sepline.png", Action::None, 0, false);
  addButton("Data/set_virtualkey.png", Action::KeymapEdit, 0, true);
  addButton("Data/clear_virtualkey.png", Action::KeymapClear, 0, true);
}

bool SideBar::loadButtons() {
  for (size_t i = 0; i < buttonCount(); ++i) {
    Entry& e = entry(i);
    e.button.renderer = renderer_;
    if (!e.button.load(e.image)) return false;
    // Keyboard forwarding is off until the user turns it on.
    if (i == INPUT_SWITCH) pushUserEvent(EVT_KEYBOARD_FORWARD, 0, 0);
  }
  // Set after the loop, so a failed load returns with no tooltips set.
  entry(SET_KEYS).button.tooltip = tr(SET_KEYS_TOOLTIP);
  entry(CLEAR_KEYS).button.tooltip = tr(CLEAR_KEYS_TOOLTIP);
  layoutPortrait();
  return true;
}

void SideBar::swapSize(int orientation) {
  // Rebuilt from short and long sides: 60 x 1000 stays so in orientation 0 or 2 and becomes 1000 x
  // 60 in 1 or 3.
  int small = std::min(width_, height_), large = std::max(width_, height_);
  bool tall = orientation == 0 || orientation == 2;
  width_ = tall ? small : large;
  height_ = tall ? large : small;
}

void SideBar::layoutPortrait() {
  const Button& reference = button(VOLUME_UP);
  if (reference.naturalHeight() <= 0) return;
  double r = double(reference.naturalWidth()) / double(reference.naturalHeight());
  // Square 96 x 96 frames give r = 1, so each button is 60 long in a 60-wide column: seven of them
  // take 420, leaving a margin of 290.
  placeInLine(LINE, true, int(width_ / r), width_);
}

void SideBar::layoutLandscape() {
  const Button& reference = button(VOLUME_UP);
  if (reference.naturalHeight() <= 0) return;
  double r = double(reference.naturalWidth()) / double(reference.naturalHeight());
  placeInLine(LINE, false, int(height_ * r), height_);
}

void SideBar::act(Entry& e) {
  switch (e.action) {
    case Action::KeyboardForward:
      keyboardForwarding_ = !keyboardForwarding_;
      // onMouse has just marked the switch PRESSED; this overrides that, so a switch turned off is
      // drawn NORMAL.
      e.button.state = keyboardForwarding_ ? Button::PRESSED : Button::NORMAL;
      pushUserEvent(EVT_KEYBOARD_FORWARD, keyboardForwarding_ ? 1 : 0, 0);
      break;
    case Action::KeymapEdit:
      // The button itself hovers, so its pressed look ends at the next button-up or motion, while
      // editing stays on.
      keyEditing_ = !keyEditing_;
      pushUserEvent(EVT_KEYMAP_EDIT, keyEditing_ ? 1 : 0, 0);
      break;
    case Action::KeymapClear: {
      // Clearing throws every item away: it takes a second click in time.
      const uint32_t now = SDL_GetTicks();
      // For example, armed at tick 1000, a click at 3900 gives 2900 <= 3000 and clears; a click at
      // 4100 arms again and shows the notice again.
      if (clearArmed_ && now - clearArmedAt_ <= CLEAR_CONFIRM_MS) {
        clearArmed_ = false;
        pushUserEvent(EVT_KEYMAP_CLEAR, 0, 0);
      } else {
        clearArmed_ = true;
        clearArmedAt_ = now;
        // The notice is sticky for the whole window, so hover tooltips cannot replace it
        // meanwhile.
        board_.post(tr(CLEAR_KEYS_CONFIRM), CLEAR_CONFIRM_MS, true);
      }
      break;
    }
    default:
      // Phone keys go to the base; a None entry never gets here, since onMouse skips a hit on it.
      BaseBar::act(e);
  }
}

}  // namespace tavrin
