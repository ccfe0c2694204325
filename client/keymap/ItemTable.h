#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "client/keymap/ControlItem.h"

namespace tavrin {

// The items of a key map, one per key code, in insertion order: the order in
// which clicks find them, they are drawn and key buttons are saved.
class ItemTable {
 public:
  struct Entry {
    int32_t code;
    std::shared_ptr<ControlItem> item;
  };

  // False, keeping the table, when the code is already taken.
  bool insert(int32_t code, std::shared_ptr<ControlItem> item) {
    if (find(code)) return false;
    entries_.push_back({code, std::move(item)});
    return true;
  }
  std::shared_ptr<ControlItem> find(int32_t code) const {
    for (const Entry& entry : entries_)
      if (entry.code == code) return entry.item;
    return nullptr;
  }
  bool erase(int32_t code) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->code == code) {
        entries_.erase(it);
        return true;
      }
    return false;
  }
  void clear() { entries_.clear(); }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

}  // namespace tavrin
