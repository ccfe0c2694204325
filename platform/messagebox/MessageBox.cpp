/*
 * Shows a message box drawn with SDL's renderer and SDL_ttf, and waits for its answer.
 * runMessageBox starts the libraries. A BoxWindow then measures the caption, text and labels,
 * takes its rects from layoutMessageBox and opens a window. It feeds keys and clicks to a
 * MessageBoxState until that holds an answer. showMessageBox and askYesNo build their buttons on
 * top of it and fall back to standard error when no box can be shown.
 */
#include "platform/messagebox/MessageBox.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/ProgramPath.h"
#include "common/Text.h"
#include "platform/SdlHandles.h"
#include "platform/display/VideoDriver.h"

namespace tavrin {

namespace {

const char* const SYSTEM_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int FONT_POINTS = 14;

constexpr SDL_Color WHITE{255, 255, 255, 255};
constexpr SDL_Color INK{32, 32, 32, 255};
constexpr SDL_Color TITLE_BG{40, 96, 190, 255};
constexpr SDL_Color STRIP{240, 240, 240, 255};

// Atomic, so another thread may set or clear it while a box runs; it is read when each box first
// draws.
std::atomic<void (*)(const MessageBoxPlacement&)> observer{nullptr};

void toStderr(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  // Flushed at once, so the line shows even if the program ends right after.
  std::fflush(stderr);
}

std::string fontPath() {
  // The font shipped with the program comes first; an empty path or a failed stat selects the
  // system font instead, which open() may still fail to load.
  std::string path = programPath("Data/font.ttf");
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) path = SYSTEM_FONT;
  return path;
}

// SDL video and SDL_ttf for the box's lifetime; the video part only when
// the program had not started it itself.
class Libraries {
 public:
  Libraries() {
    // The click that brings the box forward already answers it, as people
    // expect of a question box (SDL drops such clicks by default).
    SDL_SetHintWithPriority(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1", SDL_HINT_DEFAULT);
    if (!SDL_WasInit(SDL_INIT_VIDEO)) {
      if (!startVideoOnRealDisplay()) return;
      startedVideo_ = true;
    }
    // A box nobody can see would wait forever.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) return;
    if (TTF_Init() != 0) return;
    startedTtf_ = true;
    ok_ = true;
  }
  // TTF stops before video, the reverse of start-up. Video is stopped only when this object
  // started it, so a program's own SDL video survives the box.
  ~Libraries() {
    if (startedTtf_) TTF_Quit();
    if (startedVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool ok() const { return ok_; }

 private:
  bool startedVideo_ = false, startedTtf_ = false, ok_ = false;
};

class BoxWindow {
 public:
  BoxWindow(const std::string& caption, const std::string& text, MessageIcon icon,
            const std::vector<MessageButton>& buttons)
      : caption_(caption), text_(text), icon_(icon), buttons_(buttons), state_(buttons) {
    for (const auto& b : buttons_) labels_.push_back(parseButtonLabel(b.label));
  }

  bool open(SDL_Window* owner) {
    const std::string path = fontPath();
    font_.reset(TTF_OpenFont(path.c_str(), FONT_POINTS));
    // Two handles on the same file, because style is set per font: bold_ draws the caption and the
    // icon sign.
    bold_.reset(TTF_OpenFont(path.c_str(), FONT_POINTS));
    if (!font_ || !bold_) return false;
    TTF_SetFontStyle(bold_.get(), TTF_STYLE_BOLD);
    TTF_SetFontHinting(font_.get(), TTF_HINTING_LIGHT);
    TTF_SetFontHinting(bold_.get(), TTF_HINTING_LIGHT);

    SDL_Rect screen{0, 0, 1024, 768};
    // Starts at 1024x768; the usable bounds of display 0 replace it when SDL reports them.
    SDL_GetDisplayUsableBounds(0, &screen);
    BoxMeasures m;
    TTF_SizeUTF8(bold_.get(), caption_.c_str(), &m.captionW, &m.captionH);
    int lineW = 0;
    TTF_SizeUTF8(font_.get(), text_.c_str(), &lineW, &m.textH);
    // Wraps at the single-line width when that is narrower, so short text is not padded: a
    // 180-pixel line on a 1024-wide screen wraps at min(180, 409) = 180.
    wrap_ = std::min(lineW, maxTextWidth(screen.w));
    // Empty text is rendered as one space and the wrap width is kept at least 1, so the render
    // always gets non-empty input and a positive width.
    textSurface_.reset(TTF_RenderUTF8_Blended_Wrapped(font_.get(), text_.empty() ? " " : text_.c_str(), INK,
                                                      Uint32(std::max(wrap_, 1))));
    if (textSurface_) {
      m.textW = textSurface_->w;
      m.textH = textSurface_->h;
    }
    for (const auto& l : labels_) {
      int w = 0;
      TTF_SizeUTF8(font_.get(), l.text.c_str(), &w, &m.labelH);
      m.labelW.push_back(w);
    }
    layout_ = layoutMessageBox(m, icon_ != MessageIcon::None);

    window_.reset(SDL_CreateWindow(caption_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, layout_.width,
                                   layout_.height, SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR));
    if (!window_) return false;
    if (owner) SDL_SetWindowModalFor(window_.get(), owner);
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer_) return false;
    SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);
    SDL_ShowWindow(window_.get());
    SDL_RaiseWindow(window_.get());
    return true;
  }

  int run() {
    const Uint32 id = SDL_GetWindowID(window_.get());
    bool reported = false;
    bool dirty = true;
    // Redraws only when an event changed something. The observer hears of the box once, after the
    // first draw, so its placement describes a painted window.
    while (!state_.answered()) {
      if (dirty) {
        draw();
        dirty = false;
        if (!reported) {
          report();
          reported = true;
        }
      }
      SDL_Event e;
      if (!SDL_WaitEventTimeout(&e, 200)) continue;
      do {
        dirty |= handle(e, id);
      } while (!state_.answered() && SDL_PollEvent(&e));
    }
    SDL_HideWindow(window_.get());
    return state_.answer();
  }

 private:
  // -1 when the point is on no button, which MessageBoxState treats as a press on nothing.
  int buttonAt(int x, int y) const {
    for (size_t i = 0; i < layout_.buttons.size(); ++i)
      if (layout_.buttons[i].contains(x, y)) return int(i);
    return -1;
  }

  // Events of other windows (an owner's) are left for their program.
  bool handle(const SDL_Event& e, Uint32 id) {
    // Returns true when the box should be redrawn. Any event of this box's window counts, not only
    // a close, so an exposure also repaints.
    switch (e.type) {
      case SDL_QUIT:
        state_.close();
        return true;
      case SDL_WINDOWEVENT:
        if (e.window.windowID != id) return false;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) state_.close();
        return true;
      case SDL_KEYDOWN:
        if (e.key.windowID != id) return false;
        state_.key(e.key.keysym.sym);
        return true;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) return false;
        state_.mouseDown(buttonAt(e.button.x, e.button.y));
        return true;
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID != id || e.button.button != SDL_BUTTON_LEFT) return false;
        state_.mouseUp(buttonAt(e.button.x, e.button.y));
        return true;
      default:
        return false;
    }
  }

  void report() {
    auto notify = observer.load();
    if (!notify) return;
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_.get(), &x, &y);
    MessageBoxPlacement p;
    // Layout rects are window-relative, and adding the window position gives screen pixels: a
    // window at (100, 50) with text at (64, 48) reports text at (164, 98).
    p.window = {x, y, layout_.width, layout_.height};
    p.text = {x + layout_.text.x, y + layout_.text.y, layout_.text.w, layout_.text.h};
    for (const auto& b : layout_.buttons) p.buttons.push_back({x + b.x, y + b.y, b.w, b.h});
    notify(p);
  }

  void fill(const BoxRect& r, SDL_Color c) {
    SDL_SetRenderDrawColor(renderer_.get(), c.r, c.g, c.b, c.a);
    SDL_Rect s{r.x, r.y, r.w, r.h};
    SDL_RenderFillRect(renderer_.get(), &s);
  }

  void blit(SDL_Surface* surface, int x, int y, int maxW) {
    if (!surface) return;
    // A texture is made on each call and freed on return. The source is cut to maxW, so a caption
    // wider than its rect is clipped on the right.
    SdlTexture t(SDL_CreateTextureFromSurface(renderer_.get(), surface));
    if (!t) return;
    SDL_Rect src{0, 0, std::min(surface->w, maxW), surface->h};
    SDL_Rect dst{x, y, src.w, src.h};
    SDL_RenderCopy(renderer_.get(), t.get(), &src, &dst);
  }

  void drawIcon(const BoxRect& r) {
    SDL_Color c = icon_ == MessageIcon::Error     ? SDL_Color{200, 40, 40, 255}
                  : icon_ == MessageIcon::Warning ? SDL_Color{230, 160, 0, 255}
                                                  : SDL_Color{40, 96, 190, 255};
    // A filled disc with its sign in the middle.
    const int radius = r.w / 2, cx = r.x + radius, cy = r.y + radius;
    SDL_SetRenderDrawColor(renderer_.get(), c.r, c.g, c.b, 255);
    // Fills the disc row by row with half-width sqrt(r² − dy²): for the 32-pixel icon r = 16, so
    // the middle row runs from cx−16 to cx+16 and the top and bottom rows are single points.
    for (int dy = -radius; dy <= radius; ++dy) {
      int dx = int(SDL_sqrt(double(radius * radius - dy * dy)));
      SDL_RenderDrawLine(renderer_.get(), cx - dx, cy + dy, cx + dx, cy + dy);
    }
    const char* sign = icon_ == MessageIcon::Error ? "×" : icon_ == MessageIcon::Warning ? "!" : "i";
    SdlSurface s(TTF_RenderUTF8_Blended(bold_.get(), sign, WHITE));
    if (s) blit(s.get(), cx - s->w / 2, cy - s->h / 2, s->w);
  }

  void drawButton(size_t i) {
    const BoxRect& r = layout_.buttons[i];
    const bool focused = int(i) == state_.focused();
    const bool pressed = int(i) == state_.pressed();
    // A one-pixel frame whose colour marks focus, under an inner fill whose colour marks a pressed
    // button.
    fill(r, focused ? SDL_Color{0, 120, 215, 255} : SDL_Color{173, 173, 173, 255});
    fill({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, pressed ? SDL_Color{204, 228, 247, 255} : SDL_Color{225, 225, 225, 255});
    const ButtonLabel& l = labels_[i];
    SdlSurface s(TTF_RenderUTF8_Blended(font_.get(), l.text.c_str(), INK));
    if (!s) return;
    const int x = r.x + (r.w - s->w) / 2, y = r.y + (r.h - s->h) / 2;
    blit(s.get(), x, y, s->w);
    if (l.accelerator) {
      // Underline the accelerator letter, as desktop toolkits do.
      int before = 0, upTo = 0, h = 0;
      // The widths of the text before the letter and up to it bound the underline. acceleratorAt
      // is a byte offset and the letter is ASCII, so both substrings end on character boundaries.
      TTF_SizeUTF8(font_.get(), l.text.substr(0, l.acceleratorAt).c_str(), &before, &h);
      TTF_SizeUTF8(font_.get(), l.text.substr(0, l.acceleratorAt + 1).c_str(), &upTo, &h);
      const int base = y + TTF_FontAscent(font_.get()) + 2;
      SDL_SetRenderDrawColor(renderer_.get(), INK.r, INK.g, INK.b, 255);
      SDL_RenderDrawLine(renderer_.get(), x + before, base, x + upTo - 1, base);
    }
  }

  void draw() {
    fill({0, 0, layout_.width, layout_.height}, WHITE);
    fill(layout_.titleStrip, TITLE_BG);
    SdlSurface caption(TTF_RenderUTF8_Blended(bold_.get(), caption_.c_str(), WHITE));
    blit(caption.get(), layout_.caption.x, layout_.caption.y, layout_.caption.w);
    if (icon_ != MessageIcon::None) drawIcon(layout_.icon);
    blit(textSurface_.get(), layout_.text.x, layout_.text.y, layout_.text.w);
    fill(layout_.buttonStrip, STRIP);
    fill({0, layout_.buttonStrip.y, layout_.width, 1}, {200, 200, 200, 255});
    for (size_t i = 0; i < layout_.buttons.size(); ++i) drawButton(i);
    SDL_RenderPresent(renderer_.get());
  }

  std::string caption_, text_;
  MessageIcon icon_;
  std::vector<MessageButton> buttons_;
  std::vector<ButtonLabel> labels_;
  MessageBoxState state_;
  TtfFont font_, bold_;
  SdlSurface textSurface_;
  int wrap_ = 0;
  BoxLayout layout_;
  SdlWindow window_;
  SdlRenderer renderer_;
};

bool assumeYes() {
  const char* value = std::getenv("TAVRIN_ASSUME_YES");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

std::optional<int> runMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                                 const std::vector<MessageButton>& buttons, SDL_Window* owner) {
  if (buttons.empty()) return std::nullopt;
  Libraries libraries;
  if (!libraries.ok()) return std::nullopt;
  // Declared after libraries, so the box, with its fonts, surface, renderer and window, is
  // destroyed before TTF and video are stopped.
  BoxWindow box(caption, text, icon, buttons);
  if (!box.open(owner)) return std::nullopt;
  return box.run();
}

void showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon, SDL_Window* owner) {
  // The one OK button is both the Return and the Escape choice, so either key or the close box
  // dismisses it.
  const std::vector<MessageButton> ok = {{tr(N_("OK")), 1, true, true}};
  if (!runMessageBox(caption, text, icon, ok, owner)) toStderr(caption, text);
}

bool askYesNo(const std::string& caption, const std::string& text, MessageIcon icon, SDL_Window* owner) {
  if (assumeYes()) return true;
  enum { NO = 0, YES = 1 };
  const std::vector<MessageButton> buttons = {
      {tr(N_("&Yes")), YES, true, false},
      {tr(N_("&No")), NO, false, true},
  };
  std::optional<int> answer = runMessageBox(caption, text, icon, buttons, owner);
  if (!answer) {
    toStderr(caption, text);
    return false;
  }
  return *answer == YES;
}

void setMessageBoxObserver(void (*notify)(const MessageBoxPlacement&)) { observer.store(notify); }

}  // namespace tavrin
