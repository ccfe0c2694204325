#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/keymap/KeyCodes.h"

namespace tavrin {

// Kinds of key-map items, as the "VirtualKeyType" member numbers them.
enum KeyKind : int32_t {
  KIND_KEY_BUTTON = 0,
  KIND_MOUSE_STICK = 1,
  KIND_QUICK_VIEW_BUTTON = 2,
  KIND_FRONT_SIGHT = 3,
  KIND_CROSS_KEY = 4,
  KIND_MOUSE_KEY = 5,
  KIND_JOY_STICK = 6,
};
constexpr int32_t KIND_COUNT = 7;

// One key object of a layout. x, y is the item's centre (DstX, DstY for a
// mouse stick); the kind's further numbers follow in `numbers`, in the order
// of kindMembers(kind).numbers.
struct KeyRecord {
  int32_t kind = KIND_KEY_BUTTON;
  int32_t code = KEY_CODE_NONE;
  std::string alias;
  int32_t x = 0;
  int32_t y = 0;
  std::array<int32_t, 4> numbers{};

  // Named views of `numbers` per kind.
  int32_t srcX() const { return numbers[0]; }   // mouse stick
  int32_t srcY() const { return numbers[1]; }
  int32_t srcR() const { return numbers[2]; }
  int32_t dstR() const { return numbers[3]; }
  int32_t deltaX() const { return numbers[0]; } // quick-view button
  int32_t deltaY() const { return numbers[1]; }
  int32_t radius() const { return numbers[0]; } // front sight, joystick
  int32_t which() const { return numbers[1]; }  // joystick
  int32_t upCode() const { return numbers[0]; } // cross key
  int32_t downCode() const { return numbers[1]; }
  int32_t leftCode() const { return numbers[2]; }
  int32_t rightCode() const { return numbers[3]; }
};

// The JSON member names of a kind: its centre and its further numbers.
struct KindMembers {
  const char* centreX;
  const char* centreY;
  std::vector<const char*> numbers;
};
const KindMembers& kindMembers(int32_t kind);

struct KeyMapLayout {
  int32_t resolution = 0;  // view height the layout was made for
  int32_t direction = 0;   // 1 portrait (W <= H), 0 landscape
  std::vector<std::shared_ptr<KeyRecord>> keys;
};

struct GameKeyMap {
  std::string gameName;
  std::vector<KeyMapLayout> layouts;
};

// The first layout made for a W × H view: same orientation (W <= H is
// portrait) and Resolution equal to H. Null when there is none.
const KeyMapLayout* findLayout(const GameKeyMap& game, int32_t width, int32_t height);
inline KeyMapLayout* findLayout(GameKeyMap& game, int32_t width, int32_t height) {
  return const_cast<KeyMapLayout*>(findLayout(static_cast<const GameKeyMap&>(game), width, height));
}

}  // namespace tavrin
