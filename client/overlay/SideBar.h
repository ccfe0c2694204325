#pragma once

#include "client/overlay/BaseBar.h"

namespace tavrin {

// The phone's hardware keys, the keyboard-forwarding switch and the two
// key-map buttons: a column beside the video in portrait, a row under it in
// landscape.
class SideBar : public BaseBar {
 public:
  // Table order: loading, drawing and clicks go this way.
  enum Index : size_t { POWER, VOLUME_UP, VOLUME_DOWN, INPUT_SWITCH, SEPARATOR, SET_KEYS, CLEAR_KEYS };
  explicit SideBar(PhoneController& controller);

  bool keyboardForwarding() const { return keyboardForwarding_; }
  bool keyEditing() const { return keyEditing_; }

 protected:
  bool loadButtons() override;
  void swapSize(int orientation) override;
  void layoutPortrait() override;
  void layoutLandscape() override;
  void act(Entry& entry) override;

 private:
  bool keyboardForwarding_ = false;
  bool keyEditing_ = false;
};

}  // namespace tavrin
