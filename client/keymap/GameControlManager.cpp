/*
 * Runs the game's key-map layer: items live in table_ by code, filled by loader_, with pressed_
 * pointing at those held now and selection_ at the picture being dragged. While playing, render
 * polls the keyboard every frame to press held keys' items, and key-up, mouse and
 * controller-button events press and release items directly; each press is recorded in pressed_ so
 * liftHeld and dropItems can take every finger off the phone. While editing, left clicks select or
 * add an unassigned key button, dragging moves it, the next key or controller button assigns it
 * and a right click removes it. EVT_KEYMAP_EDIT switches modes, choosing and loading a map on
 * entry and saving on exit.
 */
#include "client/keymap/GameControlManager.h"

#include <SDL.h>

#include <algorithm>

#include "client/events/UserEvents.h"
#include "client/keymap/ButtonItems.h"
#include "client/keymap/KeyMapChooser.h"
#include "client/keymap/StickItems.h"
#include "client/control/VirtualTouchDevice.h"

namespace tavrin {

// Walks devices in index order and takes the first whose instance id maps to an opened joystick,
// since unopened ones give null there.
int32_t gameControllerInstance() {
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return -1;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
    if (id >= 0 && SDL_JoystickFromInstanceID(id)) return id;
  }
  return -1;
}

GameControlManager::GameControlManager(VirtualTouchDevice* device, KeyMapLoader::Notify notify, Chooser chooser)
    : device_(device), chooser_(std::move(chooser)), loader_(device, std::move(notify)) {
  if (!chooser_) chooser_ = chooseKeyMap;
}

// pressed_ and selection_ point into items owned by table_, so they are emptied before the table
// frees them.
GameControlManager::~GameControlManager() {
  pressed_.clear();
  selection_ = nullptr;
  table_.clear();
}

bool GameControlManager::init(SDL_Renderer* renderer, int width, int height) {
  if (!renderer || width < 1 || height < 1) return false;
  renderer_ = renderer;
  width_ = width;
  height_ = height;
  if (!portrait_.load(renderer, PORTRAIT_BACKGROUND)) return false;
  return landscape_.load(renderer, LANDSCAPE_BACKGROUND);
}

void GameControlManager::uninit() {
  clear();
  portrait_.reset();
  landscape_.reset();
}

// Example: a 1280×720 view becomes 720×1280 for rotation 0 or 2 and 1280×720 for 1 or 3; an
// unchanged size returns at once and keeps the items.
void GameControlManager::rotate(int rotation) {
  const int32_t small = std::min(width_, height_), large = std::max(width_, height_);
  const bool portrait = rotation == 0 || rotation == 2;
  const int32_t width = portrait ? small : large, height = portrait ? large : small;
  if (width == width_ && height == height_) return;
  // The map holds a layout per view size: the items of the old one would tap
  // the wrong places now. Edits go into the layout they were made in first.
  if (loader_.loaded()) {
    if (editing_) loader_.store(table_);
    dropItems();
    changed_ = true;
  }
  width_ = width;
  height_ = height;
  if (loader_.loaded()) loader_.show(renderer_, width_, height_, table_, editing_);
}

void GameControlManager::dropItems() {
  // Held items are released first through their own release, so each lifts its own finger.
  liftHeld();
  // Sticks hold their finger by themselves; none may stay on the phone once
  // its item is gone, and the next press must start afresh.
  if (device_)
    for (const auto& entry : table_)
      if (const TextImage* picture = entry.item->picture(); picture && device_->hasContact(entry.code))
        device_->liftContactIfPlaced(entry.code, picture->x(), picture->y());
  // The sticks' shared state is reset so nothing of the dropped items carries over to later ones.
  CrossKey::processShared() = CrossKey::Shared{};
  JoyStick::processShared() = {};
  selection_ = nullptr;
  table_.clear();
}

void GameControlManager::liftHeld() {
  // pressed_ is moved out before the releases so the loop walks a list nothing else touches;
  // clear() then makes the moved-from vector surely empty.
  const std::vector<ControlItem*> held = std::move(pressed_);
  pressed_.clear();
  for (ControlItem* item : held) item->release(0, 0);
}

void GameControlManager::render(const SDL_Rect&) {
  changed_ = false;
  // Playing: polling before drawing lets the items act on this frame's keyboard before their small
  // hints are drawn.
  if (!editing_) {
    poll();
    for (const auto& entry : table_)
      if (TextImage* picture = entry.item->picture()) picture->drawSmall();
    return;
  }
  const ItemImage& background = width_ < height_ ? portrait_ : landscape_;
  if (renderer_ && background.texture()) {
    SDL_Rect all{0, 0, width_, height_};
    SDL_RenderCopy(renderer_, background.texture(), nullptr, &all);
  }
  for (const auto& entry : table_)
    if (TextImage* picture = entry.item->picture()) picture->draw();
}

// Two passes: every item first sees the whole keyboard, then each item whose scancode is held is
// pressed. Releases are not found here but come from onKey; codes from 512 up, such as LMouse and
// controller buttons, are not scancodes and are skipped.
void GameControlManager::poll() {
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  if (!keys || count <= 0) return;
  KeyboardState state(keys, size_t(count));
  for (const auto& entry : table_)
    entry.item->onKeyboardState(state);
  for (const auto& entry : table_)
    if (entry.code < KEY_CODE_SCANCODE_COUNT && isHeld(state, entry.code)) pressItem(entry.code, 0, 0);
}

bool GameControlManager::onMouse(uint32_t type, uint32_t button, int, int x, int y) {
  // Positions right of or below the view are left to later callbacks.
  if (x > width_ || y > height_) return false;
  if (!editing_) {
    // Every item sees the raw event before buttons are handled; MouseKey toggles itself here on a
    // right-button down.
    for (const auto& entry : table_)
      entry.item->onMouseEvent(type, button, x, y);
  }
  switch (type) {
    case MOUSE_BUTTON_DOWN:
      if (button == MOUSE_BUTTON_LEFT) leftDown(x, y);
      else if (button == MOUSE_BUTTON_RIGHT) rightDown(x, y);
      break;
    case MOUSE_BUTTON_UP:
      // Editing ignores button-ups; a drag simply stops once motion no longer carries the left
      // button.
      if (editing_) break;
      if (button == MOUSE_BUTTON_LEFT) releaseItem(KEY_CODE_LMOUSE, x, y);
      else if (button == MOUSE_BUTTON_RIGHT) releaseItem(KEY_CODE_RMOUSE, x, y);
      break;
    case MOUSE_MOTION: {
      if ((button & SDL_BUTTON_LMASK) && editing_ && selection_) selection_->setPosition(x, y);
      for (ControlItem* item : pressed_) item->move(x, y);
      break;
    }
    default:
      break;
  }
  return false;
}

const ItemTable::Entry* GameControlManager::hit(int32_t x, int32_t y) const {
  for (const auto& entry : table_)
    if (const TextImage* picture = entry.item->picture(); picture && picture->hitTest(x, y))
      return &entry;
  return nullptr;
}

void GameControlManager::leftDown(int32_t x, int32_t y) {
  if (!editing_) {
    pressItem(KEY_CODE_LMOUSE, x, y);
    return;
  }
  if (const ItemTable::Entry* entry = hit(x, y)) {
    selection_ = entry->item->picture();
    return;
  }
  // One unassigned button at a time: it keeps the selection until it gets a key.
  if (table_.find(KEY_CODE_NONE)) return;
  // No unassigned button exists yet, so a new key button without a key is made at the click and
  // selected.
  KeyRecord record;
  record.kind = KIND_KEY_BUTTON;
  record.code = KEY_CODE_NONE;
  record.x = x;
  record.y = y;
  auto item = makeItem(record, renderer_, device_, itemSize(width_, height_));
  if (!item) return;
  // The selection is taken before insert moves the pointer into the table.
  selection_ = item->picture();
  table_.insert(KEY_CODE_NONE, std::move(item));
}

void GameControlManager::rightDown(int32_t x, int32_t y) {
  if (!editing_) {
    pressItem(KEY_CODE_RMOUSE, x, y);
    return;
  }
  const ItemTable::Entry* entry = hit(x, y);
  // Only plain key buttons are deleted by a right click; other kinds stay.
  if (entry && entry->item->isKeyButton()) remove(entry->code);
}

// table_ keeps owning the item; pressed_ gets a raw pointer, added once although a held key is
// pressed every frame.
void GameControlManager::pressItem(int32_t code, int32_t x, int32_t y) {
  auto item = table_.find(code);
  if (!item) return;
  item->press(x, y);
  if (std::find(pressed_.begin(), pressed_.end(), item.get()) == pressed_.end()) pressed_.push_back(item.get());
}

void GameControlManager::releaseItem(int32_t code, int32_t x, int32_t y) {
  auto item = table_.find(code);
  if (!item) return;
  item->release(x, y);
  std::erase(pressed_, item.get());
}

void GameControlManager::assign(int32_t code) {
  // A code already in use is refused, so each code drives one item.
  if (table_.find(code)) return;
  auto item = table_.find(KEY_CODE_NONE);
  if (!item || !item->isKeyButton() || !item->picture()) return;
  // The unassigned button is re-inserted under the new code, moving it to the table's end; the
  // local shared_ptr keeps it alive between erase and insert. Example: pressing A gives scancode 4
  // and the label "A".
  item->setCode(code);
  item->picture()->setLabel(keyName(code));
  table_.erase(KEY_CODE_NONE);
  table_.insert(code, std::move(item));
}

void GameControlManager::remove(int32_t code) {
  auto item = table_.find(code);
  if (!item) return;
  std::erase(pressed_, item.get());
  // The selection is cleared even when another item was selected.
  selection_ = nullptr;
  table_.erase(code);
}

void GameControlManager::clear() {
  loader_.reset();
  dropItems();
}

bool GameControlManager::onKey(uint32_t type, int32_t keySymbol) {
  // Items are keyed by scancodes, so the key symbol is converted; key-downs while playing are
  // found by poll, not here.
  const int32_t scancode = SDL_GetScancodeFromKey(keySymbol);
  if (type == SDL_KEYDOWN && editing_) assign(scancode);
  else if (type == SDL_KEYUP && !editing_) releaseItem(scancode, 0, 0);
  return false;
}

bool GameControlManager::onJoyButton(int32_t instance, uint32_t type, int button) {
  if (instance != gameControllerInstance()) return false;
  // Controller buttons are coded from KEY_CODE_JOY_BASE: button 3 becomes KEY_CODE_JOY_BASE + 3.
  const int32_t code = KEY_CODE_JOY_BASE + button;
  if (type == SDL_JOYBUTTONDOWN) {
    if (editing_) assign(code);
    else pressItem(code, 0, 0);
  } else if (type == SDL_JOYBUTTONUP && !editing_) {
    releaseItem(code, 0, 0);
  }
  return false;
}

bool GameControlManager::onJoyAxis(int32_t instance, int axis, uint16_t value) {
  if (editing_ || instance != gameControllerInstance()) return false;
  // The items know the game's controller as joystick 0.
  for (const auto& entry : table_)
    entry.item->onJoystickAxis(0, axis, value);
  return false;
}

bool GameControlManager::onUserEvent(int32_t code, intptr_t, intptr_t) {
  // Either may take items off the view (or the chooser drew over it).
  if (code == EVT_KEYMAP_EDIT || code == EVT_KEYMAP_CLEAR) changed_ = true;
  if (code == EVT_KEYMAP_EDIT) toggleEditing();
  else if (code == EVT_KEYMAP_CLEAR) clear();
  return false;
}

void GameControlManager::toggleEditing() {
  editing_ = !editing_;
  if (editing_) {
    // A map is chosen only when no items exist; a cancelled choice or failed load returns to
    // playing.
    if (table_.empty()) {
      std::optional<std::string> path = chooser_(renderer_, width_, height_);
      if (!path || !loader_.load(*path, renderer_, width_, height_, table_, true)) {
        editing_ = false;
        return;
      }
    }
    // A key let go while editing sends no release: lift what is held now,
    // or its finger would stay on the phone.
    liftHeld();
    // Plain mouse forwarding is switched off through the event queue for as long as editing lasts.
    pushUserEvent(EVT_MOUSE_FORWARD, 0, 0);
    return;
  }
  pushUserEvent(EVT_MOUSE_FORWARD, 1, 0);
  selection_ = nullptr;
  // Saved only with a map loaded, and also when every item was deleted but the loader records
  // edits.
  if (loader_.loaded() && (!table_.empty() || loader_.edited())) loader_.save(table_);
}

}  // namespace tavrin
