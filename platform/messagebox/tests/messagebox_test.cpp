// The message box: its answers to keys and clicks as plain logic, then the
// real box under a private X server, driven through XTest, in English and
// in Chinese.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/messagebox/MessageBoxLayout.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/Xvfb.h"

// Last: Xlib's macros clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Each case gives a raw label, the text shown once the ampersand marking is removed, the
// accelerator (0 for none) and its byte offset in the shown text. "是(&Y)" gives offset 4 because
// "是" takes three bytes in UTF-8 and "(" one. "Save && &quit" gives offset 7, since "&&" shrinks
// to one literal "&". A trailing lone "&" stays as text and gives no accelerator.
TEST(MessageBoxLabels, AcceleratorsAreFoundAndHidden) {
  struct Case {
    const char* label;
    const char* text;
    char accelerator;
    size_t at;
  };
  const Case cases[] = {
      {"&Yes", "Yes", 'y', 0},           {"是(&Y)", "是(Y)", 'y', 4},  {"取消(&C)", "取消(C)", 'c', 7},
      {"OK", "OK", 0, 0},                {"Save && &quit", "Save & quit", 'q', 7},
      {"trailing&", "trailing&", 0, 0},
  };
  for (const Case& c : cases) {
    ButtonLabel l = parseButtonLabel(c.label);
    EXPECT_EQ(l.text, c.text) << c.label;
    EXPECT_EQ(l.accelerator, c.accelerator) << c.label;
    // The offset is only compared when the case expects an accelerator.
    if (c.accelerator) {
      EXPECT_EQ(l.acceleratorAt, c.at) << c.label;
    }
  }
}

// The cases below show the first flag marks the button Return takes and the second the one Escape
// and the close box take. The lone OK button carries both flags, and its answer 7 cannot be
// mistaken for Yes or No.
const std::vector<MessageButton> YES_NO = {{"&Yes", 1, true, false}, {"&No", 0, false, true}};
const std::vector<MessageButton> OK = {{"OK", 7, true, true}};

TEST(MessageBoxState, KeysAndClicksGiveTheirButtonsAnswer) {
  constexpr int32_t RETURN = '\r', ESCAPE = 27, TAB = '\t', SPACE = ' ', LEFT = 0x40000050;
  struct Step {
    enum { Key, Down, Up, Close } kind;
    int32_t value;
  };
  struct Case {
    const char* what;
    const std::vector<MessageButton>& buttons;
    std::vector<Step> steps;
    std::optional<int> answer;
  };
  // Focus starts on the default, Yes, so Tab moves it to No and Return then answers 0: Return
  // answers the focused button. Left from Yes, the first button, wraps to No, and Space presses
  // it. Mouse steps carry a button index, where -1 is off every button. An answer needs the press
  // and the release on the same button. After "n" answers 0, a later "y" changes nothing.
  const Case cases[] = {
      {"Return takes the default", YES_NO, {{Step::Key, RETURN}}, 1},
      {"Escape takes the cancel button", YES_NO, {{Step::Key, ESCAPE}}, 0},
      {"accelerator y", YES_NO, {{Step::Key, 'y'}}, 1},
      {"accelerator n", YES_NO, {{Step::Key, 'n'}}, 0},
      {"Tab moves the focus", YES_NO, {{Step::Key, TAB}, {Step::Key, RETURN}}, 0},
      {"Left wraps around", YES_NO, {{Step::Key, LEFT}, {Step::Key, SPACE}}, 0},
      {"a letter no button has", YES_NO, {{Step::Key, 'q'}}, std::nullopt},
      {"a click", YES_NO, {{Step::Down, 1}, {Step::Up, 1}}, 0},
      {"pressed on one, released on another", YES_NO, {{Step::Down, 0}, {Step::Up, 1}}, std::nullopt},
      {"released off the buttons", YES_NO, {{Step::Down, 0}, {Step::Up, -1}}, std::nullopt},
      {"the close box is No", YES_NO, {{Step::Close, 0}}, 0},
      {"the close box of a lone button", OK, {{Step::Close, 0}}, 7},
      {"Escape of a lone button", OK, {{Step::Key, ESCAPE}}, 7},
      {"the first answer stays", YES_NO, {{Step::Key, 'n'}, {Step::Key, 'y'}}, 0},
  };
  for (const Case& c : cases) {
    MessageBoxState s(c.buttons);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Key: s.key(step.value); break;
        case Step::Down: s.mouseDown(step.value); break;
        case Step::Up: s.mouseUp(step.value); break;
        case Step::Close: s.close(); break;
      }
    }
    // answer() is only read once answered() says yes, so a case expecting nullopt asserts that no
    // answer was given at all.
    EXPECT_EQ(s.answered() ? std::optional<int>(s.answer()) : std::nullopt, c.answer) << c.what;
  }
}

// Narrow, medium and wide texts must all fit the box, with the text right of the icon, below the
// title strip and above the button strip. The two buttons must run left to right with a gap
// between them. The margin right of the last button must equal that button's drop into the strip
// plus 6. For example, buttons 10 px below the strip's top leave 16 px at the right edge.
TEST(MessageBoxLayout, EverythingFitsAndButtonsSitRightAligned) {
  for (int textW : {10, 200, 900}) {
    BoxMeasures m{.captionW = 120, .captionH = 20, .textW = textW, .textH = 60, .labelW = {30, 60}, .labelH = 18};
    BoxLayout l = layoutMessageBox(m, true);
    const BoxRect box{0, 0, l.width, l.height};
    auto inside = [&](const BoxRect& r) {
      return r.x >= 0 && r.y >= 0 && r.x + r.w <= box.w && r.y + r.h <= box.h;
    };
    EXPECT_TRUE(inside(l.text)) << textW;
    EXPECT_TRUE(inside(l.icon)) << textW;
    EXPECT_GE(l.text.x, l.icon.x + l.icon.w) << textW;
    EXPECT_GE(l.text.y, l.titleStrip.h) << textW;
    ASSERT_EQ(l.buttons.size(), 2u);
    EXPECT_LE(l.text.y + l.text.h, l.buttonStrip.y) << textW;
    EXPECT_EQ(l.buttons[0].x + l.buttons[0].w < l.buttons[1].x, true) << textW;
    EXPECT_EQ(box.w - (l.buttons[1].x + l.buttons[1].w), l.buttons[0].y - l.buttonStrip.y + 6) << textW;
    for (const BoxRect& b : l.buttons) EXPECT_TRUE(inside(b)) << textW;
  }
}

// The box under Xvfb, as the probe program shows it.
class MessageBoxOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every on-screen test needs its own Xvfb and an Xlib connection of its own, used to fake
    // input and to read pixels back.
    ASSERT_TRUE(xvfb.ok());
    display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    if (display) XCloseDisplay(display);
  }

  struct Shown {
    std::vector<int> window, text;
    std::vector<std::vector<int>> buttons;
  };

  // Starts the probe and waits for its box.
  std::optional<Shown> show(test::ChildProcess& probe, const char* locale, const char* text) {
    // The language variables are cleared, so LC_ALL alone picks the locale. TAVRIN_ASSUME_YES is
    // empty, which the no-display test below shows leaves the question to be asked.
    if (!probe.start({TAVRIN_TEST_BIN_DIR "/messagebox_probe", "Tavrin", text, "yesno"},
                     {{"DISPLAY", xvfb.display()},
                      {"TAVRIN_HOME", TAVRIN_BIN_DIR},
                      {"TAVRIN_ASSUME_YES", ""},
                      {"LANGUAGE", ""},
                      {"LC_MESSAGES", ""},
                      {"LANG", ""},
                      {"LC_ALL", locale}}))
      return std::nullopt;
    // The probe must say "placed" within 15 s, followed by 8 numbers for the window and text
    // rectangles and 4 per button; two buttons give 16. Anything else returns nullopt, and the
    // caller's ASSERT fails.
    auto line = probe.readLine(15s);
    if (!line || line->rfind("placed ", 0) != 0) return std::nullopt;
    std::istringstream in(line->substr(7));
    std::vector<int> v;
    for (int x; in >> x;) v.push_back(x);
    if (v.size() < 8 || (v.size() - 8) % 4) return std::nullopt;
    Shown s{{v.begin(), v.begin() + 4}, {v.begin() + 4, v.begin() + 8}, {}};
    for (size_t i = 8; i < v.size(); i += 4) s.buttons.push_back({v.begin() + long(i), v.begin() + long(i) + 4});
    return s;
  }

  void pointAt(const std::vector<int>& r) {
    // Puts the pointer at the centre of the rectangle, x + w/2 and y + h/2, in root coordinates.
    // XSync makes the server handle the event before the test moves on.
    XTestFakeMotionEvent(display, -1, r[0] + r[2] / 2, r[1] + r[3] / 2, 0);
    XSync(display, False);
  }
  void click(const std::vector<int>& r) {
    pointAt(r);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
  }
  void press(KeySym key) {
    KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
  }

  // Pixels of r far from the white page: the text's ink.
  int inkIn(const std::vector<int>& r) {
    // The grab reads the root window, so r must be in screen coordinates as the probe reports
    // them. A pixel counts as ink when its low byte is below 128. The count is -1 when the grab
    // fails, which fails every ink check.
    XImage* image = XGetImage(display, DefaultRootWindow(display), r[0], r[1], unsigned(r[2]), unsigned(r[3]),
                              AllPlanes, ZPixmap);
    if (!image) return -1;
    int ink = 0;
    for (int y = 0; y < r[3]; ++y)
      for (int x = 0; x < r[2]; ++x)
        if ((XGetPixel(image, x, y) & 0xFF) < 128) ++ink;
    XDestroyImage(image);
    return ink;
  }

  test::Xvfb xvfb;
  Display* display = nullptr;
};

TEST_F(MessageBoxOnScreen, KeysAndClicksAnswerInBothLanguages) {
  struct Case {
    const char* what;
    const char* locale;
    int action;  // 0 Return, 1 Escape, 2 key 'n', 3 click Yes, 4 click No
    const char* answer;
  };
  const Case cases[] = {
      {"Return", "C.UTF-8", 0, "answer yes"},      {"Escape", "zh_CN.UTF-8", 1, "answer no"},
      {"N key", "zh_CN.UTF-8", 2, "answer no"},    {"click Yes", "zh_CN.UTF-8", 3, "answer yes"},
      {"click No", "zh_CN.UTF-8", 4, "answer no"}, {"click Yes en", "C.UTF-8", 3, "answer yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ChildProcess probe;
    // The same mixed Chinese and English text is shown in every case; only the locale changes
    // between them.
    auto shown = show(probe, c.locale, "发现新版本，是否更新 A newer version of Tavrin is available.");
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->buttons.size(), 2u);
    // The text is drawn, and each button has its label.
    EXPECT_GT(inkIn(shown->text), 100);
    // Each button is inset by 3 px on every side, so its border is not counted and only its
    // label's ink is. An 80×30 button, for example, is checked over 74×24 pixels.
    for (const auto& b : shown->buttons) EXPECT_GT(inkIn({b[0] + 3, b[1] + 3, b[2] - 6, b[3] - 6}), 10);
    pointAt(shown->window);
    switch (c.action) {
      case 0: press(XK_Return); break;
      case 1: press(XK_Escape); break;
      case 2: press(XK_n); break;
      case 3: click(shown->buttons[0]); break;
      case 4: click(shown->buttons[1]); break;
    }
    // readLine gives nothing on a time-out; value_or turns that into a readable mismatch.
    EXPECT_EQ(probe.readLine(10s).value_or("(nothing)"), c.answer);
    // Exit status 0 also shows the probe returned after the box closed.
    EXPECT_EQ(probe.wait(10s), 0);
  }
}

// With both display variables empty, the probe has no screen to draw on. With TAVRIN_ASSUME_YES
// empty, the caption and question are printed and the answer is no. With "1", the answer is yes
// and no question appears. out holds both kinds of line, as the expected text shows.
TEST(MessageBoxWithoutDisplay, TheQuestionGoesToStandardErrorAndIsAnsweredNo) {
  struct Case {
    const char* assumeYes;
    const char* output;
  };
  const Case cases[] = {
      {"", "Tavrin: Update now?\nanswer no\n"},
      {"1", "answer yes\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(test::runCommand({TAVRIN_TEST_BIN_DIR "/messagebox_probe", "Tavrin", "Update now?", "yesno"}, &out, 20s,
                               {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"TAVRIN_ASSUME_YES", c.assumeYes}}),
              0);
    EXPECT_EQ(out, c.output);
  }
}

}  // namespace
}  // namespace tavrin
