/*
 * Names each item kind's JSON members and finds a view size's layout by matching orientation and
 * height against the stored layouts in order.
 */
#include "client/keymap/KeyRecord.h"

namespace tavrin {

const KindMembers& kindMembers(int32_t kind) {
  static const KindMembers table[KIND_COUNT] = {
      {"PosX", "PosY", {}},
      {"DstX", "DstY", {"SrcX", "SrcY", "SrcR", "DstR"}},
      {"PosX", "PosY", {"DeltaX", "DeltaY"}},
      {"PosX", "PosY", {"Radius"}},
      {"PosX", "PosY", {"UpCode", "DownCode", "LeftCode", "RightCode"}},
      {"PosX", "PosY", {}},
      {"PosX", "PosY", {"Radius", "Which"}},
  };
  // Any kind outside 0 to 6 gets the key button's row, keeping the index in range.
  return table[kind >= 0 && kind < KIND_COUNT ? kind : 0];
}

const KeyMapLayout* findLayout(const GameKeyMap& game, int32_t width, int32_t height) {
  int32_t direction = width <= height ? 1 : 0;
  for (const KeyMapLayout& layout : game.layouts)
    if (layout.direction == direction && layout.resolution == height) return &layout;
  return nullptr;
}

}  // namespace tavrin
