#pragma once

#include <functional>
#include <memory>
#include <string>

#include "client/keymap/ItemTable.h"
#include "client/keymap/KeyMapFile.h"
#include "common/Text.h"

struct SDL_Renderer;

namespace tavrin {

class VirtualTouchDevice;

// The notice shown when a key map has no layout for the current view.
constexpr const char* NO_LAYOUT_NOTICE = N_("Open the game first.");
constexpr uint32_t NO_LAYOUT_NOTICE_MS = 3000;

// What a new button without a key shows (drawn only; the file keeps "None").
constexpr const char* PRESS_A_KEY_HINT = "Press a key";

// Side of the square every item of a W × H view gets.
inline int32_t itemSize(int32_t width, int32_t height) { return int32_t((width < height ? width : height) / 7.2); }

// The picture each kind of item is drawn with, under the program directory.
const char* itemImage(int32_t kind);

// The item a record describes, with its picture and its label (the alias, or
// the key's name when the alias is empty). Null for a kind that has no item.
std::shared_ptr<ControlItem> makeItem(const KeyRecord& record, SDL_Renderer* renderer, VirtualTouchDevice* device,
                                      int32_t size);

// Limits of a key map, far above any real game's: a map over them is refused
// with the key-map notice, as a map without a layout is.
constexpr size_t MAX_KEY_MAP_RECORDS = 1000;  // key records over all layouts
constexpr size_t MAX_LABEL_BYTES = 100;       // one record's alias
constexpr const char* KEY_MAP_TOO_LARGE_NOTICE = "Key map refused: more than 1000 keys or a label over 100 bytes";
// Shown when editing starts a layout for a view size the map lacks.
constexpr const char* NEW_LAYOUT_NOTICE = "No layout for this view size yet: keys placed now make a new one";
constexpr uint32_t KEY_MAP_HINT_MS = 3000;
// After a save: this text and the file's path.
constexpr const char* KEY_MAP_SAVED_NOTICE = "Key map saved to ";
constexpr const char* KEY_MAP_NOT_SAVED_NOTICE = "Key map could not be saved";

// A record made safe to build for a W × H view: radii and circles no larger
// than the view's longer side, so one press cannot slide across millions of
// points.
KeyRecord fitToView(const KeyRecord& record, int32_t width, int32_t height);

// Reads a key-map file into items for the current view and writes the items
// back into the file. It keeps the map in memory with every layout: after a
// rotation the layout of the new view size is shown, and edits made in each
// layout are saved into that layout.
class KeyMapLoader {
 public:
  // Shows a message over the video: text, duration in ms, sticky.
  using Notify = std::function<void(const char*, uint32_t, bool)>;

  KeyMapLoader(VirtualTouchDevice* device, Notify notify) : device_(device), notify_(std::move(notify)) {}

  // Loads the file at path and adds the items of the layout for a W × H view
  // to table; a code already in the table keeps its first item. When the
  // file has no such layout: with startNew an empty layout of that size is
  // started (a hint says so), else the notice is shown and it returns false.
  // False, adding nothing, when the file cannot be read or is over the limits.
  bool load(const std::string& path, SDL_Renderer* renderer, int32_t width, int32_t height, ItemTable& table,
            bool startNew = false);

  // The loaded map's layout for a W × H view into table, as load does it,
  // without reading the file again.
  bool show(SDL_Renderer* renderer, int32_t width, int32_t height, ItemTable& table, bool startNew);

  // Writes the live items into the map's layout for the view last shown, in
  // memory. False when that view has no layout.
  bool store(const ItemTable& table);

  // Stores the live items and writes the map to savePath(): a shipped map
  // goes to the user's folder, never into the program's. False, leaving the
  // file alone, when there is no layout for the view or the file cannot be
  // written. A notice says where it went, or that it failed.
  bool save(const ItemTable& table);

  // Forgets the map (the items were cleared).
  void reset();

  bool loaded() const { return loaded_; }
  // Whether store() put edits into the map that no save has written yet.
  bool edited() const { return edited_; }
  const std::string& savePath() const { return savePath_; }
  const GameKeyMap& game() const { return game_; }
  const KeyMapFile& file() const { return file_; }

 private:
  VirtualTouchDevice* device_;
  Notify notify_;
  KeyMapFile file_;
  GameKeyMap game_;
  size_t fileLayouts_ = 0;  // layouts read from the file; later ones were started here
  bool loaded_ = false;
  bool edited_ = false;
  std::string savePath_;
  int32_t width_ = 0, height_ = 0;
};

}  // namespace tavrin
