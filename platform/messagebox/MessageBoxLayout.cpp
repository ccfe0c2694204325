/*
 * Turns the box's measures into pixel rects and holds its keyboard and mouse rules, without SDL.
 * parseButtonLabel serves both the drawing and MessageBoxState's accelerators. layoutMessageBox
 * places the strips, icon, text and buttons. MessageBoxState tracks focus, the pressed button and
 * a first answer that later input cannot change.
 */
#include "platform/messagebox/MessageBoxLayout.h"

#include <algorithm>
#include <cctype>

namespace tavrin {

namespace {

constexpr int MARGIN = 16;
constexpr int TITLE_PAD = 8;
constexpr int ICON = 32;
constexpr int GAP = 12;
constexpr int BUTTON_MIN_W = 84;
constexpr int BUTTON_PAD = 24;
constexpr int BUTTON_H = 30;
constexpr int STRIP_PAD = 10;

// SDL key codes used here (values of SDL_keycode.h, kept free of SDL).
constexpr int32_t KEY_RETURN = '\r', KEY_ESCAPE = 27, KEY_TAB = '\t', KEY_SPACE = ' ';
constexpr int32_t KEY_KP_ENTER = 0x40000058, KEY_RIGHT = 0x4000004F, KEY_LEFT = 0x40000050;

}  // namespace

ButtonLabel parseButtonLabel(const std::string& label) {
  ButtonLabel out;
  for (size_t i = 0; i < label.size(); ++i) {
    // "&&" yields one literal '&', and a trailing '&' is kept. After a non-alphanumeric character,
    // or once an accelerator is set, only the '&' is dropped. "是(&Y)" gives "是(Y)", 'y', offset 4,
    // since the first character is three bytes.
    if (label[i] == '&' && i + 1 < label.size()) {
      ++i;
      if (label[i] != '&' && !out.accelerator && std::isalnum(static_cast<unsigned char>(label[i]))) {
        out.accelerator = char(std::tolower(static_cast<unsigned char>(label[i])));
        out.acceleratorAt = out.text.size();
      }
    }
    out.text += label[i];
  }
  return out;
}

// Two fifths of the screen, held between 240 and 520: 1024 gives 409, 1920 gives 520, 480 gives
// 240.
int maxTextWidth(int screenWidth) { return std::clamp(screenWidth * 2 / 5, 240, 520); }

BoxLayout layoutMessageBox(const BoxMeasures& m, bool hasIcon) {
  BoxLayout l;
  const int titleH = m.captionH + 2 * TITLE_PAD;
  const int iconSpace = hasIcon ? ICON + GAP : 0;
  const int buttonH = std::max(BUTTON_H, m.labelH + 8);
  int buttonsW = 0;
  std::vector<int> widths;
  for (int w : m.labelW) {
    widths.push_back(std::max(BUTTON_MIN_W, w + BUTTON_PAD));
    buttonsW += widths.back();
  }
  // Buttons sit GAP/2 = 6 pixels apart, so two 84-pixel buttons take 174.
  if (!widths.empty()) buttonsW += GAP / 2 * int(widths.size() - 1);

  l.width = std::max({BOX_MIN_WIDTH, 2 * MARGIN + iconSpace + m.textW, 2 * MARGIN + buttonsW,
                      2 * MARGIN + m.captionW});
  const int bodyH = std::max(hasIcon ? ICON : 0, m.textH);
  const int stripH = buttonH + 2 * STRIP_PAD;
  l.height = titleH + MARGIN + bodyH + MARGIN + stripH;

  l.titleStrip = {0, 0, l.width, titleH};
  l.caption = {MARGIN, TITLE_PAD, std::min(m.captionW, l.width - 2 * MARGIN), m.captionH};
  const int bodyY = titleH + MARGIN;
  if (hasIcon) l.icon = {MARGIN, bodyY + (bodyH - ICON) / 2, ICON, ICON};
  l.text = {MARGIN + iconSpace, bodyY + (bodyH - m.textH) / 2, m.textW, m.textH};
  l.buttonStrip = {0, l.height - stripH, l.width, stripH};
  // Right-aligned: in a 300-wide box those two buttons start at 110 and 200, and the second ends
  // at 284, one margin from the edge.
  int x = l.width - MARGIN - buttonsW;
  for (int w : widths) {
    l.buttons.push_back({x, l.height - STRIP_PAD - buttonH, w, buttonH});
    x += w + GAP / 2;
  }
  return l;
}

MessageBoxState::MessageBoxState(const std::vector<MessageButton>& buttons) : buttons_(buttons) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    labels_.push_back(parseButtonLabel(buttons_[i].label));
    // The last Return button takes focus; with none, the first button has it.
    if (buttons_[i].returnKey) focused_ = int(i);
  }
}

int MessageBoxState::escapeIndex() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].escapeKey) return int(i);
  // With no escape button, a lone button still answers Escape; otherwise -1, which choose()
  // ignores.
  return buttons_.size() == 1 ? 0 : -1;
}

void MessageBoxState::choose(int index) {
  if (answer_.has_value || index < 0 || index >= int(buttons_.size())) return;
  answer_ = {true, buttons_[size_t(index)].answer};
}

void MessageBoxState::key(int32_t keycode) {
  if (buttons_.empty()) return;
  const int n = int(buttons_.size());
  switch (keycode) {
    case KEY_RETURN:
    case KEY_KP_ENTER:
    case KEY_SPACE:
      choose(focused_);
      return;
    case KEY_ESCAPE:
      choose(escapeIndex());
      return;
    case KEY_TAB:
    case KEY_RIGHT:
      focused_ = (focused_ + 1) % n;
      return;
    case KEY_LEFT:
      // Adding n keeps the result non-negative: with two buttons, Left from 0 gives 1.
      focused_ = (focused_ + n - 1) % n;
      return;
    default:
      break;
  }
  // Only ASCII codes can match an accelerator, compared in lower case, so 'Y' and 'y' pick the
  // same button.
  if (keycode > 0 && keycode < 128) {
    const char c = char(std::tolower(keycode));
    for (int i = 0; i < n; ++i)
      if (labels_[size_t(i)].accelerator && labels_[size_t(i)].accelerator == c) return choose(i);
  }
}

void MessageBoxState::mouseDown(int button) {
  pressed_ = button;
  // A press off every button clears pressed_ but leaves focus where it was.
  if (button >= 0) focused_ = button;
}

void MessageBoxState::mouseUp(int button) {
  // A click is a press and a release on the same button.
  if (pressed_ >= 0 && pressed_ == button) choose(button);
  pressed_ = -1;
}

void MessageBoxState::close() { choose(escapeIndex()); }

}  // namespace tavrin
