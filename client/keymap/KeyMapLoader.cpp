#include "client/keymap/KeyMapLoader.h"

#include <algorithm>

#include "client/keymap/KeyMapFolders.h"
#include "platform/Log.h"
#include "platform/UserDirs.h"

#include "client/keymap/ButtonItems.h"
#include "client/keymap/StickItems.h"

namespace tavrin {

const char* itemImage(int32_t kind) {
  switch (kind) {
    case KIND_KEY_BUTTON:
    case KIND_MOUSE_KEY:
      return "Data/keybutton.png";
    case KIND_MOUSE_STICK:
    case KIND_FRONT_SIGHT:
      return "Data/mousestick.png";
    default:
      return "Data/quickviewbutton.png";
  }
}

std::shared_ptr<ControlItem> makeItem(const KeyRecord& r, SDL_Renderer* renderer, VirtualTouchDevice* device,
                                      int32_t size) {
  std::shared_ptr<ControlItem> item;
  TextImage* picture = nullptr;
  auto make = [&](auto object) {
    picture = object.get();
    item = std::move(object);
  };
  switch (r.kind) {
    case KIND_KEY_BUTTON: {
      auto button = std::make_shared<KeyButton>(renderer, device, r.x, r.y, size, size);
      button->setCode(r.code);
      make(std::move(button));
      break;
    }
    case KIND_MOUSE_STICK:
      make(std::make_shared<MouseStick>(renderer, device, r.code, ItemCircle{r.srcX(), r.srcY(), r.srcR()},
                                        ItemCircle{r.x, r.y, r.dstR()}, Size{size, size}));
      break;
    case KIND_QUICK_VIEW_BUTTON:
      make(std::make_shared<QuickViewButton>(renderer, device, r.code, r.x, r.y, size, size, r.deltaX(),
                                             r.deltaY()));
      break;
    case KIND_FRONT_SIGHT:
      make(std::make_shared<FrontSight>(renderer, device, r.code, r.x, r.y, r.radius(), size, size));
      break;
    case KIND_CROSS_KEY:
      make(std::make_shared<CrossKey>(renderer, device, r.code, ItemPoint{r.x, r.y}, Size{size, size},
                                      CrossKeys{r.upCode(), r.downCode(), r.leftCode(), r.rightCode()}));
      break;
    case KIND_MOUSE_KEY:
      make(std::make_shared<MouseKey>(renderer, device, r.code, r.x, r.y, size, size));
      break;
    case KIND_JOY_STICK:
      make(std::make_shared<JoyStick>(renderer, device, r.code, r.x, r.y, size, size, r.radius(), r.which()));
      break;
    default:
      return nullptr;
  }
  picture->loadBackground(itemImage(r.kind));
  // A button without a key says what to do; the text kept stays the key's name.
  const bool unassigned = r.kind == KIND_KEY_BUTTON && r.code == KEY_CODE_NONE && r.alias.empty();
  picture->setLabel(r.alias.empty() ? keyName(r.code) : r.alias, unassigned ? PRESS_A_KEY_HINT : "");
  return item;
}

namespace {

constexpr const char* LOG_TAG = "TavrinMirrorClient";

// Why a map cannot be used at all, or null.
const char* overLimits(const GameKeyMap& game) {
  size_t records = 0;
  for (const KeyMapLayout& layout : game.layouts) {
    records += layout.keys.size();
    for (const auto& record : layout.keys)
      if (record->alias.size() > MAX_LABEL_BYTES) return "a label over the length limit";
  }
  return records > MAX_KEY_MAP_RECORDS ? "more key records than the limit" : nullptr;
}

int32_t clampTo(int32_t value, int32_t low, int32_t high) { return std::min(std::max(value, low), high); }

}  // namespace

KeyRecord fitToView(const KeyRecord& record, int32_t width, int32_t height) {
  KeyRecord fitted = record;
  const int32_t side = std::max({width, height, 1});
  switch (record.kind) {
    case KIND_MOUSE_STICK:
      // The source radius keeps its sign and stays non-zero.
      fitted.numbers[2] = clampTo(record.srcR(), -side, side);
      fitted.numbers[3] = clampTo(record.dstR(), 0, side);
      break;
    case KIND_FRONT_SIGHT:
    case KIND_JOY_STICK:
      fitted.numbers[0] = clampTo(record.radius(), 0, side);
      break;
    default:
      break;
  }
  return fitted;
}

bool KeyMapLoader::load(const std::string& path, SDL_Renderer* renderer, int32_t width, int32_t height,
                        ItemTable& table, bool startNew) {
  reset();
  GameKeyMap game;
  if (!file_.load(path) || !file_.readGame(game)) return false;
  if (const char* why = overLimits(game)) {
    logFileLine(LOG_TAG, "key map %s refused: %s", path.c_str(), why);
    if (notify_) notify_(KEY_MAP_TOO_LARGE_NOTICE, NO_LAYOUT_NOTICE_MS, true);
    return false;
  }
  game_ = std::move(game);
  fileLayouts_ = game_.layouts.size();
  savePath_ = keyMapSavePath(path);
  loaded_ = true;
  if (show(renderer, width, height, table, startNew)) return true;
  reset();
  return false;
}

bool KeyMapLoader::show(SDL_Renderer* renderer, int32_t width, int32_t height, ItemTable& table, bool startNew) {
  width_ = width;
  height_ = height;
  if (!loaded_) return false;
  const KeyMapLayout* layout = findLayout(game_, width, height);
  if (!layout && startNew) {
    KeyMapLayout fresh;
    fresh.resolution = height;
    fresh.direction = width <= height ? 1 : 0;
    game_.layouts.push_back(std::move(fresh));
    if (notify_) notify_(NEW_LAYOUT_NOTICE, KEY_MAP_HINT_MS, false);
    return true;
  }
  if (!layout) {
    if (notify_) notify_(tr(NO_LAYOUT_NOTICE), NO_LAYOUT_NOTICE_MS, true);
    return false;
  }
  const int32_t size = itemSize(width, height);
  for (const auto& record : layout->keys) {
    // The first record with a code wins; a later one is not even built, so
    // no second item holds the same contact.
    if (table.find(record->code)) continue;
    if (auto item = makeItem(fitToView(*record, width, height), renderer, device_, size))
      table.insert(record->code, std::move(item));
  }
  return true;
}

bool KeyMapLoader::store(const ItemTable& table) {
  if (!loaded_) return false;
  KeyMapLayout* layout = findLayout(game_, width_, height_);
  if (!layout) return false;

  // Only the first record of a code became an item; a later record with the
  // same code keeps its own position instead of taking that item's.
  std::vector<std::shared_ptr<KeyRecord>> keys;
  std::vector<KeyRecord*> built;
  std::vector<int32_t> seen;
  for (auto& record : layout->keys) {
    bool first = std::find(seen.begin(), seen.end(), record->code) == seen.end();
    if (first) seen.push_back(record->code);
    if (record->kind == KIND_KEY_BUTTON) continue;
    if (first) built.push_back(record.get());
    keys.push_back(record);
  }
  for (const ItemTable::Entry& entry : table) {
    const TextImage* button = entry.item->picture();
    if (!entry.item->isKeyButton() || !button) continue;
    auto record = std::make_shared<KeyRecord>();
    record->kind = KIND_KEY_BUTTON;
    record->code = entry.code;
    record->alias = button->labelText();
    record->x = button->x();
    record->y = button->y();
    keys.push_back(std::move(record));
  }
  for (KeyRecord* record : built) {
    std::shared_ptr<const ControlItem> item = table.find(record->code);
    const TextImage* picture = item ? item->picture() : nullptr;
    if (!picture) continue;
    // A copy, so a record shared with an earlier save stays as it was.
    auto moved = std::make_shared<KeyRecord>(*record);
    moved->x = picture->x();
    moved->y = picture->y();
    for (auto& key : keys)
      if (key.get() == record) key = moved;
  }
  layout->keys = std::move(keys);
  edited_ = true;
  return true;
}

bool KeyMapLoader::save(const ItemTable& table) {
  if (!store(table)) return false;
  // A layout started here that never got a key is not worth a place in the file.
  GameKeyMap written = game_;
  for (size_t i = written.layouts.size(); i-- > fileLayouts_;)
    if (written.layouts[i].keys.empty()) written.layouts.erase(written.layouts.begin() + long(i));
  if (inProgramFolder(savePath_) || (savePath_.rfind(userKeyMapDirectory() + "/", 0) == 0 &&
                                     !ensureUserDir(userKeyMapDirectory()))) {
    logFileLine(LOG_TAG, "key map not saved: no writable folder for %s", savePath_.c_str());
    if (notify_) notify_(KEY_MAP_NOT_SAVED_NOTICE, KEY_MAP_HINT_MS, false);
    return false;
  }
  file_.writeGame(written);
  file_.setPath(savePath_);
  if (!file_.save()) {
    logFileLine(LOG_TAG, "key map not saved to %s", savePath_.c_str());
    if (notify_) notify_(KEY_MAP_NOT_SAVED_NOTICE, KEY_MAP_HINT_MS, false);
    return false;
  }
  edited_ = false;
  if (notify_) {
    const std::string text = std::string(KEY_MAP_SAVED_NOTICE) + savePath_;
    notify_(text.c_str(), KEY_MAP_HINT_MS, false);
  }
  return true;
}

void KeyMapLoader::reset() {
  game_ = GameKeyMap{};
  fileLayouts_ = 0;
  loaded_ = edited_ = false;
  savePath_.clear();
}

}  // namespace tavrin
