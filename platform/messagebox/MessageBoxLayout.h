#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// A button of a message box. '&' before a letter marks its accelerator key
// ("&Yes", "是(&Y)"); "&&" is a plain '&'.
struct MessageButton {
  std::string label;
  int answer = 0;
  bool returnKey = false;  // focused first, so Return picks it
  bool escapeKey = false;  // Escape and the close box pick it
};

// The label as drawn (accelerator marks gone), the accelerator letter in
// lower case (0 when none) and the byte offset of that letter in the text.
struct ButtonLabel {
  std::string text;
  char accelerator = 0;
  size_t acceleratorAt = 0;
};
ButtonLabel parseButtonLabel(const std::string& label);

struct BoxRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  bool operator==(const BoxRect&) const = default;
};

// What the box measures before it is laid out, in pixels.
struct BoxMeasures {
  int captionW = 0, captionH = 0;
  int textW = 0, textH = 0;  // the text once wrapped to maxTextWidth()
  std::vector<int> labelW;   // one per button
  int labelH = 0;
};

// Where everything goes inside the box, in the box window's pixels: a title
// strip with the caption, the icon and the text beside it, and a strip of
// buttons, right-aligned in their given order.
struct BoxLayout {
  int width = 0, height = 0;
  BoxRect titleStrip, caption, icon, text, buttonStrip;
  std::vector<BoxRect> buttons;
};

constexpr int BOX_MIN_WIDTH = 300;
// The width the text wraps at on a screen this wide.
int maxTextWidth(int screenWidth);
BoxLayout layoutMessageBox(const BoxMeasures& m, bool hasIcon);

// The box's answers to the keyboard and mouse, apart from SDL. Keys are
// given as SDL key codes (letters are lower-case ASCII).
class MessageBoxState {
 public:
  explicit MessageBoxState(const std::vector<MessageButton>& buttons);

  int focused() const { return focused_; }
  int pressed() const { return pressed_; }
  bool answered() const { return answer_.has_value; }
  int answer() const { return answer_.value; }

  void key(int32_t keycode);
  // Button index under the pointer, -1 for none.
  void mouseDown(int button);
  void mouseUp(int button);
  // The close box: the escape button, or the only button; ignored otherwise.
  void close();

 private:
  void choose(int index);
  int escapeIndex() const;

  std::vector<MessageButton> buttons_;
  std::vector<ButtonLabel> labels_;
  int focused_ = 0;
  int pressed_ = -1;
  struct {
    bool has_value = false;
    int value = 0;
  } answer_;
};

}  // namespace tavrin
