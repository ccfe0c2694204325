#pragma once

#include <json/value.h>

#include <string>

#include "client/keymap/KeyRecord.h"

namespace tavrin {

// A key-map file: its path and its parsed JSON document. Nothing here throws;
// a document of the wrong shape reads as a failure.
class KeyMapFile {
 public:
  // Larger files are refused unread to the end.
  static constexpr size_t MAX_FILE_BYTES = 8u << 20;

  // Remembers the path and parses the file, opened for reading only (a
  // shipped map in a read-only folder loads). The text ends at the end of the
  // file or at a byte 0xFF.
  bool load(const std::string& path);

  // The model of the document. False when "KeyMapItems" is missing, null or
  // empty, or when a value has a type or range the format does not allow.
  bool readGame(GameKeyMap& game) const;

  // Replaces the document with the model.
  void writeGame(const GameKeyMap& game);

  // Writes the document to the remembered path, tab-indented, through a
  // temporary file renamed over it; false, the old file untouched, when it
  // could not be written.
  bool save() const;
  // Where the next save goes.
  void setPath(std::string path) { path_ = std::move(path); }

  const std::string& path() const { return path_; }
  const Json::Value& document() const { return document_; }

 private:
  std::string path_;
  Json::Value document_;
};

}  // namespace tavrin
