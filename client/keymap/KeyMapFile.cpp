#include "client/keymap/KeyMapFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <json/reader.h>
#include <json/writer.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sstream>

#include "platform/UniqueFd.h"

namespace tavrin {

namespace {

const Json::Value* member(const Json::Value& object, const char* name) {
  const Json::Value* value = object.find(name, name + std::strlen(name));
  return value && !value->isNull() ? value : nullptr;
}

// A missing or null member takes the fallback; any other non-integer (a
// string, a bool, 1.5, a number beyond 32 bits) rejects the document.
bool readInt(const Json::Value& object, const char* name, int32_t fallback, int32_t& out) {
  const Json::Value* value = member(object, name);
  if (!value) {
    out = fallback;
    return true;
  }
  if (!value->isInt() || value->isBool()) return false;
  out = value->asInt();
  return true;
}

bool readString(const Json::Value& object, const char* name, std::string& out) {
  const Json::Value* value = member(object, name);
  if (!value) {
    out.clear();
    return true;
  }
  if (!value->isString()) return false;
  out = value->asString();
  return true;
}

bool readRecord(const Json::Value& key, std::shared_ptr<KeyRecord>& out) {
  out.reset();
  if (!key.isObject()) return false;
  int32_t kind = 0;
  if (!readInt(key, "VirtualKeyType", KIND_KEY_BUTTON, kind)) return false;
  if (kind < 0 || kind >= KIND_COUNT) return true;  // skipped, not an error
  auto record = std::make_shared<KeyRecord>();
  record->kind = kind;
  const KindMembers& names = kindMembers(kind);
  if (!readInt(key, "ScanCode", KEY_CODE_NONE, record->code) || !readString(key, "Alias", record->alias) ||
      !readInt(key, names.centreX, 0, record->x) || !readInt(key, names.centreY, 0, record->y))
    return false;
  for (size_t i = 0; i < names.numbers.size(); ++i)
    if (!readInt(key, names.numbers[i], 0, record->numbers[i])) return false;
  // Values the items cannot work with: a stick on axes that do not exist, a
  // mouse stick with no source circle to scale from.
  if (kind == KIND_JOY_STICK && record->which() != 0 && record->which() != 1) return false;
  if (kind == KIND_MOUSE_STICK && record->srcR() == 0) return false;
  out = std::move(record);
  return true;
}

bool readLayout(const Json::Value& item, KeyMapLayout& layout) {
  if (!item.isObject()) return false;
  if (!readInt(item, "Resolution", 0, layout.resolution) || !readInt(item, "Direction", 0, layout.direction))
    return false;
  const Json::Value* keys = member(item, "Keys");
  if (!keys) return true;
  if (!keys->isArray()) return false;
  for (const Json::Value& key : *keys) {
    std::shared_ptr<KeyRecord> record;
    if (!readRecord(key, record)) return false;
    if (record) layout.keys.push_back(std::move(record));
  }
  return true;
}

Json::Value writeRecord(const KeyRecord& record) {
  Json::Value key(Json::objectValue);
  const KindMembers& names = kindMembers(record.kind);
  key["VirtualKeyType"] = record.kind;
  key["ScanCode"] = record.code;
  key["Alias"] = record.alias;
  key[names.centreX] = record.x;
  key[names.centreY] = record.y;
  for (size_t i = 0; i < names.numbers.size(); ++i) key[names.numbers[i]] = record.numbers[i];
  return key;
}

bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool KeyMapFile::load(const std::string& path) {
  path_ = path;
  document_ = Json::Value();
  // Read-only: the shipped maps live in a program folder a user cannot write.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  std::string text;
  char buffer[4096];
  bool ended = false;
  while (!ended) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (text.size() + size_t(n) > MAX_FILE_BYTES) return false;
    const char* stop = static_cast<const char*>(std::memchr(buffer, 0xFF, size_t(n)));
    if (stop) {
      n = stop - buffer;
      ended = true;
    }
    text.append(buffer, size_t(n));
  }
  fd.reset();

  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value document;
  std::string errors;
  try {
    // The reader throws on nesting beyond its stack limit.
    if (!reader->parse(text.data(), text.data() + text.size(), &document, &errors)) return false;
  } catch (const std::exception&) {
    return false;
  }
  document_ = std::move(document);
  return true;
}

bool KeyMapFile::readGame(GameKeyMap& game) const {
  game = GameKeyMap{};
  if (!document_.isObject()) return false;
  if (!readString(document_, "GameName", game.gameName)) return false;
  const Json::Value* items = member(document_, "KeyMapItems");
  if (!items || !items->isArray() || items->empty()) return false;
  for (const Json::Value& item : *items) {
    KeyMapLayout layout;
    if (!readLayout(item, layout)) {
      game = GameKeyMap{};
      return false;
    }
    game.layouts.push_back(std::move(layout));
  }
  return true;
}

void KeyMapFile::writeGame(const GameKeyMap& game) {
  document_ = Json::Value(Json::objectValue);
  document_["GameName"] = game.gameName;
  Json::Value& items = document_["KeyMapItems"] = Json::Value(Json::arrayValue);
  for (const KeyMapLayout& layout : game.layouts) {
    Json::Value item(Json::objectValue);
    item["Resolution"] = layout.resolution;
    item["Direction"] = layout.direction;
    Json::Value& keys = item["Keys"];  // stays null for a layout without records
    for (const auto& record : layout.keys) keys.append(writeRecord(*record));
    items.append(std::move(item));
  }
}

bool KeyMapFile::save() const {
  std::ostringstream out;
  Json::StyledStreamWriter("\t").write(out, document_);
  // A temporary file beside the map, flushed and renamed over it: a full disk
  // or a kill in the middle leaves the old map whole.
  const size_t slash = path_.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
  std::string temporary = path_ + ".XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, out.str()) && ::fsync(fd) == 0;
  written = ::close(fd) == 0 && written;
  if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  if (UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir) ::fsync(dir.get());
  return true;
}

}  // namespace tavrin
