/*
 * Parses the XML update list into items and keeps the last good parse under a mutex.
 * DownloadConfig stores the address and local path and fetches the file. LoadConfig reads and
 * parses that file outside the lock and swaps the result in only on success. GetItems reloads
 * before it copies, and FindItem searches the current items by id. Because each parse draws new
 * ids from rand(), an id handed out before a later GetItems or LoadConfig need not be found
 * afterwards.
 */
#include "updater/list/ConfigMaster.h"

#include <tinyxml.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/DecimalPrefix.h"
#include "platform/WholeFile.h"
#include "updater/net/HttpRequest.h"

namespace tavrin {

namespace {

// A missing attribute reads as empty text.
std::string attribute(const TiXmlElement* e, const char* name) {
  const char* value = e->Attribute(name);
  return value ? value : "";
}

std::string cleanName(const std::string& name) {
  std::string out;
  // A NUL byte is dropped too, since strchr matches the string's terminator.
  for (char c : name)
    if (!std::strchr("\"\\/<>?*:|", c)) out += c;
  return out;
}

// A name becomes a folder name in the downloads folder, so it must be a
// plain file name: letters, digits, blanks, '.', '_', '-', '+' and any UTF-8
// text beyond ASCII, not starting with '.', '-' or a blank, at most
// MAX_ITEM_NAME bytes. Empty stays allowed (the folder is then "_VERSION").
bool isPlainName(const std::string& name) {
  if (name.size() > MAX_ITEM_NAME) return false;
  if (!name.empty() && (name[0] == '.' || name[0] == '-' || name[0] == ' ')) return false;
  for (unsigned char c : name) {
    if (c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    // strchr also finds the terminator for a NUL byte, hence the extra test; "my app" passes,
    // "a;b" fails.
    if (!std::strchr(" ._-+", c) || c == '\0') return false;
  }
  return true;
}

std::string trim(const std::string& s) {
  const char* blanks = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  // For "  a b \n": b = 2, the last non-blank is at 4, and substr(2, 3) gives "a b"; all blanks
  // give empty.
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

int64_t parseCrc(const char* text) {
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  // Leading blanks and a sign are accepted, and digits stop at the first other character ("12x"
  // gives 12); no digits or no attribute gives 0, the no-check value.
  long long v = std::strtoll(text, &end, 10);
  if (end == text) return 0;
  return v;
}

}  // namespace

bool parseDownloadList(const std::string& text, DownloadItemList& out) {
  out.clear();
  TiXmlDocument doc;
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (doc.Error()) return false;
  const TiXmlElement* root = doc.FirstChildElement("downloadlist");
  if (!root) return false;
  for (const TiXmlElement* e = root->FirstChildElement("item"); e; e = e->NextSiblingElement("item")) {
    DownloadItem item;
    item.id = std::rand();
    item.name = cleanName(attribute(e, "name"));
    // One bad name rejects the whole list and leaves out empty; a missing name is empty and
    // allowed.
    if (!isPlainName(item.name)) {
      out.clear();
      return false;
    }
    item.desc = trim(attribute(e, "desc"));
    const char* version = e->Attribute("version");
    item.version = version ? parseDecimalPrefix(version) : 0;
    item.url = attribute(e, "url");
    item.installCmd = attribute(e, "installcmd");
    item.crc = parseCrc(e->Attribute("crc"));
    out.push_back(std::move(item));
  }
  return true;
}

void CConfigMaster::SetLocalPath(const std::string& localPath) {
  std::lock_guard<std::mutex> hold(lock_);
  localPath_ = localPath;
}

bool CConfigMaster::DownloadConfig(const std::string& url, const std::string& localPath) {
  if (url.empty() || localPath.empty()) return false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    url_ = url;
    localPath_ = localPath;
  }
  return HttpGetFile(url, localPath);
}

bool CConfigMaster::LoadConfig() {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(lock_);
    path = localPath_;
  }
  if (path.empty()) return false;
  std::optional<std::string> text = readWholeFile(path);
  if (!text) return false;
  DownloadItemList items;
  // On failure items_ keeps what the previous successful load stored.
  if (!parseDownloadList(*text, items)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  items_ = std::move(items);
  return true;
}

bool CConfigMaster::GetItems(DownloadItemList& out) {
  out.clear();
  if (!LoadConfig()) return false;
  std::lock_guard<std::mutex> hold(lock_);
  out = items_;
  return true;
}

bool CConfigMaster::FindItem(int id, DownloadItem& out) const {
  std::lock_guard<std::mutex> hold(lock_);
  for (const auto& item : items_) {
    if (item.id == id) {
      out = item;
      return true;
    }
  }
  return false;
}

}  // namespace tavrin
