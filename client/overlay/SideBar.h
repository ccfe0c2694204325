#pragma once

#include <cstdint>

#include "client/overlay/BaseBar.h"
#include "common/Text.h"

namespace tavrin {

// The tooltip of the key-editing button.
constexpr const char* SET_KEYS_TOOLTIP = N_("Edit game keys");

// The phone's hardware keys, the keyboard-forwarding switch and the two
// key-map buttons: a column beside the video in portrait, a row under it in
// landscape.
class SideBar : public BaseBar {
 public:
  // Table order: loading, drawing and clicks go this way.
  enum Index : size_t { POWER, VOLUME_UP, VOLUME_DOWN, INPUT_SWITCH, SEPARATOR, SET_KEYS, CLEAR_KEYS };
  SideBar(PhoneController& controller, MessageBoard& board);

  bool keyboardForwarding() const { return keyboardForwarding_; }
  bool keyEditing() const { return keyEditing_; }

  // The trash button clears the game keys only on a second click within
  // this time; the first one says so.
  static constexpr uint32_t CLEAR_CONFIRM_MS = 3000;
  static constexpr const char* CLEAR_KEYS_TOOLTIP = N_("Clear game keys (click twice)");
  static constexpr const char* CLEAR_KEYS_CONFIRM = N_("Click the trash again within 3 s to clear all game keys");

 protected:
  bool loadButtons() override;
  void swapSize(int orientation) override;
  void layoutPortrait() override;
  void layoutLandscape() override;
  void act(Entry& entry) override;

 private:
  bool keyboardForwarding_ = false;
  bool keyEditing_ = false;
  bool clearArmed_ = false;
  uint32_t clearArmedAt_ = 0;
};

}  // namespace tavrin
