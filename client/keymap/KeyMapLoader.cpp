#include "client/keymap/KeyMapLoader.h"

#include <algorithm>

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
      make(std::make_shared<MouseStick>(renderer, device, r.code, r.srcX(), r.srcY(), r.srcR(), r.x, r.y, r.dstR(),
                                        size, size));
      break;
    case KIND_QUICK_VIEW_BUTTON:
      make(std::make_shared<QuickViewButton>(renderer, device, r.code, r.x, r.y, size, size, r.deltaX(),
                                             r.deltaY()));
      break;
    case KIND_FRONT_SIGHT:
      make(std::make_shared<FrontSight>(renderer, device, r.code, r.x, r.y, r.radius(), size, size));
      break;
    case KIND_CROSS_KEY:
      make(std::make_shared<CrossKey>(renderer, device, r.code, r.x, r.y, size, size, r.upCode(), r.downCode(),
                                      r.leftCode(), r.rightCode()));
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
  picture->setLabel(r.alias.empty() ? keyName(r.code) : r.alias);
  return item;
}

bool KeyMapLoader::load(const std::string& path, SDL_Renderer* renderer, int32_t width, int32_t height,
                        ItemTable& table) {
  renderer_ = renderer;
  width_ = width;
  height_ = height;
  GameKeyMap game;
  if (!file_.load(path) || !file_.readGame(game)) return false;
  const KeyMapLayout* layout = findLayout(game, width, height);
  if (!layout) {
    if (notify_) notify_(NO_LAYOUT_NOTICE, NO_LAYOUT_NOTICE_MS, true);
    return false;
  }
  const int32_t size = itemSize(width, height);
  for (const auto& record : layout->keys) {
    // The first record with a code wins; a later one is not even built, so
    // no second item holds the same contact.
    if (table.find(record->code)) continue;
    if (auto item = makeItem(*record, renderer, device_, size)) table.insert(record->code, std::move(item));
  }
  return true;
}

bool KeyMapLoader::save(const ItemTable& table) {
  GameKeyMap game;
  if (!file_.readGame(game)) return false;
  KeyMapLayout* layout = findLayout(game, width_, height_);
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
    auto button = dynamic_cast<const KeyButton*>(entry.item.get());
    if (!button) continue;
    auto record = std::make_shared<KeyRecord>();
    record->kind = KIND_KEY_BUTTON;
    record->code = button->code();
    record->alias = button->labelText();
    record->x = button->x();
    record->y = button->y();
    keys.push_back(std::move(record));
  }
  for (KeyRecord* record : built) {
    auto picture = dynamic_cast<const MoveableItem*>(table.find(record->code).get());
    if (!picture) continue;
    record->x = picture->x();
    record->y = picture->y();
  }
  layout->keys = std::move(keys);
  file_.writeGame(game);
  return file_.save();
}

}  // namespace tavrin
