/*
 * Shows a modal list of key-map files and returns the path picked. KeyMapChooser lists the regular
 * files of its folders, keeps those passing the current filter and lays out its panel from the
 * view size; key, click and wheel change its selection and scroll and report whether it stays
 * open. ChooserPainter draws that state, and chooseKeyMap runs its own event loop over both until
 * an outcome, then puts back every event it did not use.
 */
#include "client/keymap/KeyMapChooser.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <strings.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "client/keymap/KeyMapFolders.h"
#include "common/ProgramPath.h"
#include "platform/SdlHandles.h"

namespace tavrin {

namespace {

constexpr int MAX_ROWS = 12;
constexpr int BUTTON_UNITS = 4;

// Case-insensitive, so "MAP.JSON" passes the Json filter too.
bool endsWithNoCase(const std::string& name, const char* suffix) {
  const size_t n = strlen(suffix);
  return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

// Half-open, so an empty rectangle contains no point.
bool inside(const Rect& r, int32_t x, int32_t y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

}  // namespace

const char* KeyMapChooser::filterName(int filter) { return filter == FILTER_JSON ? "Json" : "All"; }

bool KeyMapChooser::matches(int filter, const std::string& name) {
  return filter != FILTER_JSON || endsWithNoCase(name, ".json");
}

KeyMapChooser::KeyMapChooser(std::string directory, int32_t width, int32_t height)
    : KeyMapChooser(std::vector<Folder>{{std::move(directory), false}}, width, height) {}

// Folders are read in order and a name already listed is skipped, so an earlier folder's file
// hides a same-named one later.
KeyMapChooser::KeyMapChooser(std::vector<Folder> folders, int32_t width, int32_t height)
    : folders_(std::move(folders)) {
  for (size_t f = 0; f < folders_.size(); ++f) {
    std::string& directory = folders_[f].directory;
    // A trailing slash lets selectedPath append the file name directly.
    if (!directory.empty() && directory.back() != '/') directory += '/';
    std::error_code error;
    // The error_code overloads make a missing or unreadable folder end its listing instead of
    // throwing.
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      std::error_code statError;
      if (!it->is_regular_file(statError)) continue;
      std::string name = it->path().filename().string();
      if (std::none_of(all_.begin(), all_.end(), [&](const File& file) { return file.name == name; }))
        all_.push_back({std::move(name), f});
    }
  }
  // Sorted by name alone, mixing the folders.
  std::sort(all_.begin(), all_.end(), [](const File& a, const File& b) { return a.name < b.name; });

  // Example: for 1280×720, unit is 30, pad 15, bar 45 and fixed 180; rows is (720 − 60 − 180) / 45
  // = 10, giving a 720×630 panel at (280, 45). The unit never drops below 12 and rows stays
  // between 1 and 12.
  unit_ = std::max<int32_t>(12, std::min(width, height) / 24);
  const int32_t pad = unit_ / 2, bar = unit_ * 3 / 2;
  const int32_t fixed = bar * 3 + pad * 3;  // title, filter tabs, buttons, gaps
  rows_ = std::clamp((height - 2 * unit_ - fixed) / bar, 1, MAX_ROWS);
  const int32_t panelW = std::min(width - 2 * unit_, unit_ * 24);
  const int32_t panelH = fixed + rows_ * bar;
  panel_ = {(width - panelW) / 2, std::max(0, (height - panelH) / 2), panelW, panelH};
  title_ = {panel_.x, panel_.y, panel_.w, bar};
  filterRow_ = {panel_.x + pad, title_.y + bar + pad, panel_.w - 2 * pad, bar};
  list_ = {panel_.x + pad, filterRow_.y + bar, panel_.w - 2 * pad, rows_ * bar};
  const int32_t buttonW = unit_ * BUTTON_UNITS, buttonY = list_.y + list_.h + pad;
  cancel_ = {panel_.x + panel_.w - pad - buttonW, buttonY, buttonW, bar};
  open_ = {cancel_.x - pad - buttonW, buttonY, buttonW, bar};
  setFilter(FILTER_JSON);
}

void KeyMapChooser::setFilter(int filter) {
  // Any value other than FILTER_ALL means Json; shown_ holds the names and shownFiles_ their
  // indices into all_, side by side.
  filter_ = filter == FILTER_ALL ? FILTER_ALL : FILTER_JSON;
  shown_.clear();
  shownFiles_.clear();
  for (size_t i = 0; i < all_.size(); ++i)
    if (matches(filter_, all_[i].name)) {
      shown_.push_back(all_[i].name);
      shownFiles_.push_back(i);
    }
  // Each filter change returns to the top with the first name selected, or -1 when nothing
  // matches.
  first_ = 0;
  selected_ = shown_.empty() ? -1 : 0;
}

void KeyMapChooser::select(int index) {
  if (shown_.empty()) return;
  // Clamped, so Up at the top or PageDown near the end stops at the list's ends; with nothing
  // shown the selection stays -1.
  selected_ = std::clamp(index, 0, int(shown_.size()) - 1);
  keepSelectionVisible();
}

void KeyMapChooser::keepSelectionVisible() {
  if (selected_ < first_) first_ = selected_;
  // Example: with 10 rows shown from 0, selecting 12 moves the window to rows 3 to 12.
  if (selected_ >= first_ + rows_) first_ = selected_ - rows_ + 1;
}

std::string KeyMapChooser::selectedPath() const {
  if (selected_ < 0) return std::string();
  // The shown index leads through shownFiles_ to the file and from it to its folder.
  const File& file = all_[shownFiles_[size_t(selected_)]];
  return folders_[file.folder].directory + file.name;
}

bool KeyMapChooser::shownShipped(int index) const {
  if (index < 0 || size_t(index) >= shownFiles_.size()) return false;
  return folders_[all_[shownFiles_[size_t(index)]].folder].shipped;
}

KeyMapChooser::Outcome KeyMapChooser::key(int32_t keySymbol) {
  switch (keySymbol) {
    case SDLK_ESCAPE:
      return Outcome::Cancelled;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      // Enter with nothing selected keeps the chooser open.
      return selected_ < 0 ? Outcome::Open : Outcome::Chosen;
    case SDLK_UP:
      select(selected_ - 1);
      break;
    case SDLK_DOWN:
      select(selected_ + 1);
      break;
    case SDLK_PAGEUP:
      select(selected_ - rows_);
      break;
    case SDLK_PAGEDOWN:
      select(selected_ + rows_);
      break;
    case SDLK_HOME:
      select(0);
      break;
    case SDLK_END:
      select(int(shown_.size()) - 1);
      break;
    case SDLK_TAB:
      setFilter(filter_ == FILTER_JSON ? FILTER_ALL : FILTER_JSON);
      break;
    default:
      break;
  }
  return Outcome::Open;
}

KeyMapChooser::Outcome KeyMapChooser::click(int32_t x, int32_t y, int clicks) {
  // Tabs are checked first, then visible rows, then the two buttons; a click anywhere else keeps
  // it open.
  for (int f = 0; f < FILTER_COUNT; ++f)
    if (inside(filterTab(f), x, y)) {
      if (f != filter_) setFilter(f);
      return Outcome::Open;
    }
  for (int i = first_; i < int(shown_.size()) && i < first_ + rows_; ++i)
    if (inside(row(i), x, y)) {
      select(i);
      // SDL's click count lets a double click on a row choose it.
      return clicks >= 2 ? Outcome::Chosen : Outcome::Open;
    }
  if (inside(open_, x, y) && selected_ >= 0) return Outcome::Chosen;
  if (inside(cancel_, x, y)) return Outcome::Cancelled;
  return Outcome::Open;
}

void KeyMapChooser::wheel(int32_t rows) {
  // Positive wheel amounts scroll toward the top. Example: 30 names and 10 rows allow first_ from
  // 0 to 20; the selection may scroll out of view.
  const int last = std::max(0, int(shown_.size()) - rows_);
  first_ = std::clamp(first_ - rows, 0, last);
}

Rect KeyMapChooser::filterTab(int filter) const {
  const int32_t w = unit_ * BUTTON_UNITS;
  // Tabs four units wide sit side by side half a unit apart, a quarter unit shorter than their
  // row.
  return {filterRow_.x + filter * (w + unit_ / 2), filterRow_.y, w, filterRow_.h - unit_ / 4};
}

Rect KeyMapChooser::row(int index) const {
  // Rows outside the visible window give an empty rectangle, which inside() never hits.
  if (index < first_ || index >= first_ + rows_ || index >= int(shown_.size())) return {};
  const int32_t h = list_.h / rows_;
  return {list_.x, list_.y + (index - first_) * h, list_.w, h};
}

namespace {

struct Color {
  Uint8 r, g, b;
};

// Draws the chooser with its own colours and puts the renderer's draw colour
// and blend mode back, since the layers clear with them.
class ChooserPainter {
 public:
  // If SDL_ttf or the font fails, font_ stays empty and text() draws nothing, while the rectangles
  // still show.
  ChooserPainter(SDL_Renderer* renderer, int32_t width, int32_t height, int pointSize)
      : renderer_(renderer), width_(width), height_(height) {
    ttfStarted_ = TTF_Init() == 0;
    if (ttfStarted_) font_.reset(TTF_OpenFont(programPath("Data/font.ttf").c_str(), pointSize));
  }
  ~ChooserPainter() {
    font_.reset();  // before TTF_Quit
    if (ttfStarted_) TTF_Quit();
  }

  void paint(const KeyMapChooser& c) {
    Uint8 r, g, b, a;
    SDL_GetRenderDrawColor(renderer_, &r, &g, &b, &a);
    SDL_BlendMode mode;
    // The current colour and blend mode are saved first; blending is then off so every fill
    // overwrites what is below.
    SDL_GetRenderDrawBlendMode(renderer_, &mode);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);

    fill({0, 0, width_, height_}, {24, 24, 24});
    fill(c.panel(), {240, 240, 240});
    fill(c.titleBar(), {40, 96, 190});
    const int32_t inset = c.unit() / 2;
    text(tr(KEY_MAP_CHOOSER_TITLE), c.titleBar(), {255, 255, 255}, inset);
    for (int f = 0; f < KeyMapChooser::FILTER_COUNT; ++f) {
      const Rect tab = c.filterTab(f);
      frame(tab, f == c.filter() ? Color{255, 255, 255} : Color{208, 208, 208}, {120, 120, 120});
      text(KeyMapChooser::filterName(f), tab, {0, 0, 0}, -1);
    }
    fill(c.listArea(), {255, 255, 255});
    for (int i = c.firstShown(); i < int(c.shown().size()) && i < c.firstShown() + c.rowsVisible(); ++i) {
      const Rect row = c.row(i);
      const bool chosen = i == c.selected();
      fill(row, chosen ? Color{0, 120, 215} : Color{255, 255, 255});
      text(c.shown()[size_t(i)], row, chosen ? Color{255, 255, 255} : Color{0, 0, 0}, inset);
      // Which folder it comes from, at the row's right end.
      text(c.shownShipped(i) ? SHIPPED_TAG : OWN_TAG, row, chosen ? Color{220, 230, 255} : Color{110, 110, 110},
           -2 - inset);
    }
    frame(c.openButton(), {225, 225, 225}, {120, 120, 120});
    text(tr(KEY_MAP_CHOOSER_OPEN), c.openButton(), {0, 0, 0}, -1);
    frame(c.cancelButton(), {225, 225, 225}, {120, 120, 120});
    text(tr(KEY_MAP_CHOOSER_CANCEL), c.cancelButton(), {0, 0, 0}, -1);

    // The frame is presented here because the chooser's loop shows the screen itself.
    SDL_RenderPresent(renderer_);
    SDL_SetRenderDrawColor(renderer_, r, g, b, a);
    SDL_SetRenderDrawBlendMode(renderer_, mode);
  }

 private:
  void fill(const Rect& r, Color c) {
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
    SDL_Rect s{r.x, r.y, r.w, r.h};
    SDL_RenderFillRect(renderer_, &s);
  }
  void frame(const Rect& r, Color inner, Color border) {
    // A one-pixel border: the whole rectangle in the border colour, then the inner one a pixel in.
    fill(r, border);
    fill({r.x + 1, r.y + 1, r.w - 2, r.h - 2}, inner);
  }
  // Left-aligned at inset, centred for -1, right-aligned at -2 - inset for
  // anything lower; clipped to r.
  void text(const std::string& s, const Rect& r, Color c, int32_t inset) {
    if (!font_ || s.empty()) return;
    SdlSurface surface(TTF_RenderUTF8_Blended(font_.get(), s.c_str(), SDL_Color{c.r, c.g, c.b, 255}));
    if (!surface) return;
    if (SdlTexture texture{SDL_CreateTextureFromSurface(renderer_, surface.get())}) {
      // The source rectangle crops the text, so a long name is cut rather than squeezed. Example
      // for the folder tag with inset 15, passed as -17: x = r.x + r.w − w − 15, the same margin
      // as on the left.
      const int w = std::min(surface->w, std::max(0, r.w - 2 * std::max(inset, 0)));
      const int h = std::min(surface->h, r.h);
      const int x = inset >= 0 ? r.x + inset : inset == -1 ? r.x + (r.w - w) / 2 : r.x + r.w - w + inset + 2;
      SDL_Rect from{0, 0, w, h}, to{x, r.y + (r.h - h) / 2, w, h};
      SDL_RenderCopy(renderer_, texture.get(), &from, &to);
    }
  }

  SDL_Renderer* renderer_;
  int32_t width_, height_;
  bool ttfStarted_ = false;
  TtfFont font_;
};

}  // namespace

std::optional<std::string> chooseKeyMap(SDL_Renderer* renderer, int32_t width, int32_t height) {
  if (!renderer || width < 1 || height < 1) return std::nullopt;
  // The user folder comes first, so its maps hide shipped ones of the same name; a unit of 30
  // gives an 18-point font.
  KeyMapChooser chooser({{userKeyMapDirectory(), false}, {shippedKeyMapDirectory(), true}}, width, height);
  ChooserPainter painter(renderer, width, height, chooser.unit() * 3 / 5);

  // Events that are not the chooser's input wait here and go back to the
  // queue afterwards, so the main loop still sees them in order.
  std::vector<SDL_Event> kept;
  auto outcome = KeyMapChooser::Outcome::Open;
  bool dirty = true;
  while (outcome == KeyMapChooser::Outcome::Open) {
    if (dirty) painter.paint(chooser);
    dirty = false;
    SDL_Event e;
    // Waits at most 250 ms; on timeout it repaints anyway.
    if (SDL_WaitEventTimeout(&e, 250) != 1) {
      dirty = true;  // the window may have been uncovered
      continue;
    }
    switch (e.type) {
      case SDL_KEYDOWN:
        outcome = chooser.key(e.key.keysym.sym);
        dirty = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        // Only the left button acts, but any button-down repaints.
        if (e.button.button == SDL_BUTTON_LEFT) outcome = chooser.click(e.button.x, e.button.y, e.button.clicks);
        dirty = true;
        break;
      case SDL_MOUSEWHEEL:
        chooser.wheel(e.wheel.y);
        dirty = true;
        break;
      case SDL_QUIT:
        // A quit closes the chooser as cancelled and goes back to the queue, so the main loop
        // still quits.
        kept.push_back(e);
        outcome = KeyMapChooser::Outcome::Cancelled;
        break;
      case SDL_KEYUP:
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONUP:
      case SDL_JOYAXISMOTION:
      case SDL_JOYBALLMOTION:
      case SDL_JOYHATMOTION:
      case SDL_JOYBUTTONDOWN:
      case SDL_JOYBUTTONUP:
        break;  // the chooser's, as a modal dialog's
      default:
        // Everything else, such as window events, is kept for the main loop, with a repaint since
        // the window may have changed.
        kept.push_back(e);
        dirty = true;
        break;
    }
  }
  // Events still queued are appended after the kept ones before all are pushed back, so the main
  // loop gets them in their original order; pushing only the kept ones would put them behind newer
  // events.
  SDL_Event e;
  while (SDL_PollEvent(&e)) kept.push_back(e);
  for (SDL_Event& event : kept) SDL_PushEvent(&event);
  // Escape, Cancel and quit give nothing; only Chosen returns the selected path.
  if (outcome != KeyMapChooser::Outcome::Chosen) return std::nullopt;
  return chooser.selectedPath();
}

}  // namespace tavrin
