#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>

#include "client/control/KeyCodes.h"
#include "client/control/PhoneController.h"
#include "inputhelper/InputHelperApi.h"

namespace tavrin {

constexpr int32_t MAX_CONTACTS = 512;

// The fingers that are down on the phone, each held by a caller-chosen id (the
// key code that holds it) at a view position. Every placement or move sends
// the whole set in one command, so the phone always sees all fingers; a lift
// sends a release of that one finger.
//
// Main thread only; nothing is locked.
class VirtualTouchDevice {
 public:
  struct Position {
    int32_t x;
    int32_t y;
  };

  // Sends through controller, which maps positions and holds the phone device
  // (none: only the table changes).
  explicit VirtualTouchDevice(PhoneController& controller);
  VirtualTouchDevice(const VirtualTouchDevice&) = delete;
  VirtualTouchDevice& operator=(const VirtualTouchDevice&) = delete;

  // Puts contact id down at (x, y) or moves it there and sends every contact.
  // False, sending nothing, when it already sits exactly there or when a new
  // contact would exceed MAX_CONTACTS.
  bool placeContact(int32_t id, int32_t x, int32_t y);
  // Sends a release of id at (x, y) (even when id is not down) and forgets it.
  bool liftContact(int32_t id, int32_t x, int32_t y);
  bool hasContact(int32_t id) const;
  // liftContact only when id is down.
  bool liftContactIfPlaced(int32_t id, int32_t x, int32_t y);

  size_t contactCount() const { return contacts_.size(); }
  // Drops every contact without sending: the phone that held them is gone.
  void forgetContacts() { contacts_.clear(); }

 private:
  std::unordered_map<int32_t, Position> contacts_;
  PhoneController& controller_;
  std::array<tagID_POINTW, MAX_CONTACTS> sendBuffer_{};
};

}  // namespace tavrin
