#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/events/IEventCallback.h"
#include "client/keymap/ItemTable.h"
#include "client/keymap/KeyMapLoader.h"
#include "client/keymap/TextImage.h"
#include "client/view/GraphicItem.h"

namespace tavrin {

class VirtualTouchDevice;
class MoveableItem;

// The game's key-map items over the video. Playing (the default), input
// drives the items, which touch the phone; while editing keys, the items are
// shown full size to be dragged, added, assigned and deleted, and the plain
// mouse forwarding is off. Every handler lets the event go on to later
// callbacks. Main thread only.
class GameControlManager : public GraphicItem, public IEventCallback {
 public:
  // Asks the user for a key-map file for a W × H view; the full path, or
  // nothing when cancelled.
  using Chooser = std::function<std::optional<std::string>(SDL_Renderer*, int32_t, int32_t)>;

  static constexpr const char* PORTRAIT_BACKGROUND = "Data/keybuttonback_v.png";
  static constexpr const char* LANDSCAPE_BACKGROUND = "Data/keybuttonback_h.png";

  // Without a chooser the key-map chooser of the client window is used.
  GameControlManager(VirtualTouchDevice* device, KeyMapLoader::Notify notify, Chooser chooser = nullptr);
  ~GameControlManager() override;

  // Fails without a renderer, for an empty view, or without the portrait
  // background; returns whether the landscape one loaded.
  bool init(SDL_Renderer* renderer, int width, int height) override;
  void uninit() override;
  // Swaps W and H to the orientation. With a key map loaded, the items
  // become those of the map's layout for the new view size (held contacts
  // lifted first; in editing, the edits kept in the old layout), or none,
  // with the no-layout notice, when it has no such layout; in editing an
  // empty layout of that size is started instead.
  void rotate(int rotation) override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  void render(const SDL_Rect& destination) override;

  bool onMouse(uint32_t type, uint32_t button, int clicks, int x, int y) override;
  bool onKey(uint32_t type, int32_t keySymbol) override;
  bool onJoyAxis(int32_t instance, int axis, uint16_t value) override;
  bool onJoyButton(int32_t instance, uint32_t type, int button) override;
  bool onUserEvent(int32_t code, intptr_t data1, intptr_t data2) override;

  bool editing() const { return editing_; }
  // Game items are polled and drawn every frame; without any (and not
  // editing) the overlay shows nothing and frames may be skipped.
  bool hasNews() override { return editing_ || !table_.empty() || changed_; }
  const ItemTable& items() const { return table_; }
  const std::vector<ControlItem*>& pressed() const { return pressed_; }
  MoveableItem* selection() const { return selection_; }
  const KeyMapLoader& loader() const { return loader_; }

 private:
  void toggleEditing();
  void clear();
  // Lifts every finger the items hold and removes them.
  void dropItems();
  // Lifts every held item's finger.
  void liftHeld();
  void leftDown(int32_t x, int32_t y);
  void rightDown(int32_t x, int32_t y);
  void pressItem(int32_t code, int32_t x, int32_t y);
  void releaseItem(int32_t code, int32_t x, int32_t y);
  void assign(int32_t code);
  void remove(int32_t code);
  // The table entry whose picture is hit first, or null.
  const ItemTable::Entry* hit(int32_t x, int32_t y) const;
  void poll();

  VirtualTouchDevice* device_;
  Chooser chooser_;
  SDL_Renderer* renderer_ = nullptr;
  bool editing_ = false;
  bool changed_ = true;  // an edit or clear not drawn yet
  int32_t width_ = 0, height_ = 0;
  ItemImage portrait_, landscape_;
  MoveableItem* selection_ = nullptr;
  KeyMapLoader loader_;
  std::vector<ControlItem*> pressed_;  // each at most once, all in table_
  ItemTable table_;
};

// The game controller's instance id: the first opened controller in device
// order, or -1. A controller that was unplugged and plugged in again gets a
// new id from SDL and is still the game's controller.
int32_t gameControllerInstance();

}  // namespace tavrin
