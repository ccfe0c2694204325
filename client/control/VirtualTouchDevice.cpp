/*
 * Keeps the fingers that are down as view positions and turns each change into a phone command
 * through the controller. Every placement or move resends the whole table as one points command,
 * and every lift sends one release.
 */
#include "client/control/VirtualTouchDevice.h"

namespace tavrin {

VirtualTouchDevice::VirtualTouchDevice(PhoneController& controller) : controller_(controller) {
  contacts_.max_load_factor(1.0f);
  // Buckets for all MAX_CONTACTS entries are made up front at load factor 1, so filling the table
  // never rehashes.
  contacts_.reserve(MAX_CONTACTS);
}

bool VirtualTouchDevice::placeContact(int32_t id, int32_t x, int32_t y) {
  auto it = contacts_.find(id);
  if (it != contacts_.end()) {
    if (it->second.x == x && it->second.y == y) return false;
    it->second = {x, y};
  } else {
    // The send buffer holds MAX_CONTACTS records; one more would overrun it.
    if (contacts_.size() >= size_t(MAX_CONTACTS)) return false;
    contacts_.emplace(id, Position{x, y});
  }
  // The buffer is rebuilt from the stored view positions on each send because sendContacts maps
  // points in place. The send result is ignored, so true only means the table changed.
  int32_t count = 0;
  for (const auto& [contactId, pos] : contacts_)
    sendBuffer_[count++] = {uint32_t(contactId), uint32_t(pos.x), uint32_t(pos.y)};
  controller_.sendContacts(sendBuffer_.data(), count);
  return true;
}

bool VirtualTouchDevice::liftContact(int32_t id, int32_t x, int32_t y) {
  if (IADBDevice* device = controller_.device()) {
    controller_.mapToPhone(x, y);
    device->MultiTouch(1, &id, &x, &y, MULTI_TOUCH_RELEASE);
  }
  contacts_.erase(id);
  return true;
}

bool VirtualTouchDevice::hasContact(int32_t id) const { return contacts_.count(id) != 0; }

bool VirtualTouchDevice::liftContactIfPlaced(int32_t id, int32_t x, int32_t y) {
  if (hasContact(id)) liftContact(id, x, y);
  return true;
}

}  // namespace tavrin
