/*
 * Keeps a table of buttons, each with an image path, an action, a key code, a hover flag and an
 * ImageButton, and draws them as one bar. init stores the renderer and size, creates a target
 * texture, loads every image and lays the buttons out in portrait. rotate asks the subclass to
 * swap the size, then rebuilds the texture and the layout. render draws the buttons into the bar's
 * own texture, copies it into the given rectangle and remembers that rectangle's origin, so
 * onMouse can read pointer positions in bar coordinates; before the first render the origin is (0,
 * 0). onMouse updates button states, calls act for pressed buttons and sets changed_, which
 * hasNews reports until the next render.
 */
#include "client/overlay/BaseBar.h"

#include "client/control/PhoneController.h"
#include "client/events/UserEvents.h"
#include "client/overlay/MessageBoard.h"

namespace tavrin {

namespace {
// A tooltip stays while the pointer keeps moving over its button.
constexpr uint32_t TOOLTIP_MS = 1000;
}  // namespace

BaseBar::BaseBar(PhoneController& controller, MessageBoard& board) : controller_(controller), board_(board) {}

BaseBar::~BaseBar() = default;

void BaseBar::addButton(const char* image, Action action, int32_t key, bool hovers) {
  // loadButtons runs only from init, so an entry added after init keeps no renderer and no
  // picture.
  entries_.push_back(Entry{image, action, key, hovers, ImageButton()});
}

bool BaseBar::init(SDL_Renderer* renderer, int width, int height) {
  if (!renderer || width <= 0 || height <= 0) return false;
  renderer_ = renderer;
  width_ = width;
  height_ = height;
  if (!recreateTexture()) return false;
  // The texture is made first; loadButtons stops at the first image that fails, leaving the later
  // buttons unloaded, and init then returns false.
  return loadButtons();
}

bool BaseBar::loadButtons() {
  for (Entry& e : entries_) {
    e.button.renderer = renderer_;
    if (!e.button.load(e.image)) return false;
  }
  layoutPortrait();
  return true;
}

void BaseBar::uninit() { texture_.reset(); }

bool BaseBar::recreateTexture() {
  // The old texture goes even if the new one cannot be made, so after a failed rebuild render
  // draws nothing.
  texture_.reset();
  if (!renderer_ || width_ <= 0 || height_ <= 0) return false;
  texture_.reset(SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, width_, height_));
  return texture_ != nullptr;
}

void BaseBar::rotate(int orientation) {
  // Set first, so a turn reports news even when the texture cannot be rebuilt.
  changed_ = true;
  // The size is swapped before the texture is made, so the texture has the new size; orientations
  // 1 and 3 lay out as landscape, every other value as portrait.
  swapSize(orientation);
  if (!recreateTexture()) return;
  if (orientation == 1 || orientation == 3) layoutLandscape();
  else layoutPortrait();
}

void BaseBar::drawButtons() {
  for (Entry& e : entries_) e.button.draw();
}

void BaseBar::render(const SDL_Rect& target) {
  if (!renderer_ || !texture_) return;
  // Drawing goes into the bar's texture, and the default target is restored before the copy;
  // otherwise the copy would draw the texture into itself.
  SDL_SetRenderTarget(renderer_, texture_.get());
  SDL_RenderClear(renderer_);
  drawButtons();
  SDL_SetRenderTarget(renderer_, nullptr);
  // Kept so that toLocal measures later pointer positions from where this frame put the bar.
  originX_ = target.x;
  originY_ = target.y;
  SDL_RenderCopy(renderer_, texture_.get(), nullptr, &target);
  changed_ = false;
}

void BaseBar::toLocal(int& x, int& y) const {
  x -= originX_;
  y -= originY_;
}

void BaseBar::placeInLine(const std::vector<size_t>& order, bool column, int along, int across) {
  int length = column ? height_ : width_;
  // The leftover length is split evenly on both sides: seven 60-long buttons in a 1000-high column
  // give margin (1000 - 420) / 2 = 290, so they start at 290, 350, 410 and so on. If the buttons
  // are longer than the bar, the margin is negative and the first one starts before the bar's
  // edge.
  int margin = (length - int(order.size()) * along) / 2;
  for (size_t i = 0; i < order.size(); ++i) {
    SDL_Rect& r = entries_[order[i]].button.rect;
    int at = margin + int(i) * along;
    r = column ? SDL_Rect{0, at, across, along} : SDL_Rect{at, 0, along, across};
  }
}

void BaseBar::act(Entry& e) {
  if (e.action == Action::PhoneKey) {
    // With no device attached, a press does nothing.
    if (IADBDevice* device = controller_.device()) device->PressKey(e.key);
  }
}

bool BaseBar::onMouse(uint32_t type, uint32_t, int, int x, int y) {
  toLocal(x, y);
  std::vector<int32_t> before;
  // A snapshot of the states, so changed_ is set only when some button really changes.
  for (const Entry& e : entries_) before.push_back(e.button.state);
  // Motion and button-up touch only the hovering buttons: a pressed one goes back to HOVERED or
  // NORMAL. Buttons that do not hover keep their state.
  if (type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONUP) {
    for (Entry& e : entries_) {
      if (!e.hovers) continue;
      if (e.button.hitTest(x, y)) {
        e.button.state = Button::HOVERED;
        // The tooltip is posted again on every motion over the button, which restarts its time;
        // the board ignores it while a sticky message runs.
        if (!e.button.tooltip.empty()) board_.post(e.button.tooltip.c_str(), TOOLTIP_MS, false);
      } else {
        e.button.state = Button::NORMAL;
      }
    }
  } else if (type == SDL_MOUSEBUTTONDOWN) {
    for (Entry& e : entries_) {
      // The input switch shows whether forwarding is on, and the separator
      // is no button at all: neither follows other buttons' clicks.
      bool keepsState = e.action == Action::KeyboardForward || e.action == Action::None;
      // hitTest includes the edges, so a click on an edge two buttons share presses and acts on
      // both, in table order.
      if (e.button.hitTest(x, y)) {
        // A hit on the separator leaves it and every other state as they are.
        if (e.action == Action::None) continue;
        e.button.state = Button::PRESSED;
        act(e);
      } else if (!keepsState) {
        // Missed buttons go back to NORMAL, except the input switch and the separator.
        e.button.state = Button::NORMAL;
      }
    }
  }
  for (size_t i = 0; i < entries_.size(); ++i) changed_ = changed_ || entries_[i].button.state != before[i];
  // Returns false whatever the click did.
  return false;
}

}  // namespace tavrin
