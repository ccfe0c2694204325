#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/keymap/ItemTable.h"
#include "client/keymap/KeyMapFile.h"

struct SDL_Renderer;

namespace tavrin {

class VirtualTouchDevice;

// The notice shown when a key map has no layout for the current view.
constexpr const char* NO_LAYOUT_NOTICE = "请您先打开游戏";
constexpr uint32_t NO_LAYOUT_NOTICE_MS = 3000;

// Side of the square every item of a W × H view gets.
inline int32_t itemSize(int32_t width, int32_t height) { return int32_t((width < height ? width : height) / 7.2); }

// The picture each kind of item is drawn with, under the program directory.
const char* itemImage(int32_t kind);

// The item a record describes, with its picture and its label (the alias, or
// the key's name when the alias is empty). Null for a kind that has no item.
std::shared_ptr<ControlItem> makeItem(const KeyRecord& record, SDL_Renderer* renderer, VirtualTouchDevice* device,
                                      int32_t size);

// Reads a key-map file into items for the current view and writes the items
// back into the file. It keeps the view size of the load, so a save after a
// rotation still goes into the layout that was loaded.
class KeyMapLoader {
 public:
  // Shows a message over the video: text, duration in ms, sticky.
  using Notify = std::function<void(const char*, uint32_t, bool)>;

  KeyMapLoader(VirtualTouchDevice* device, Notify notify) : device_(device), notify_(std::move(notify)) {}

  // Loads the file at path and adds the items of the layout for a W × H view
  // to table; a code already in the table keeps its first item. False, adding
  // nothing, when the file cannot be read or has no layout for the view (then
  // the notice is shown).
  bool load(const std::string& path, SDL_Renderer* renderer, int32_t width, int32_t height, ItemTable& table);

  // Writes the live items into the layout of the last load and saves the file.
  // False, leaving the file alone, when there is no such layout or the file
  // cannot be written.
  bool save(const ItemTable& table);

  const KeyMapFile& file() const { return file_; }

 private:
  VirtualTouchDevice* device_;
  Notify notify_;
  KeyMapFile file_;
  SDL_Renderer* renderer_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

}  // namespace tavrin
