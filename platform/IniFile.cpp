#include "platform/IniFile.h"

#include <fstream>
#include <optional>
#include <string_view>

#include "common/DecimalPrefix.h"

namespace tavrin {
namespace {

constexpr size_t MAX_VALUE_BYTES = 260;

std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 'a' - 'A';
    if (y >= 'A' && y <= 'Z') y += 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// The raw value of the first matching key in the first matching section;
// nothing when the file, the section or the key is missing.
std::optional<std::string> findValue(const std::string& file, std::string_view section, std::string_view key) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  bool first = true, inSection = false, sectionSeen = false;
  while (std::getline(in, line)) {
    std::string_view view(line);
    if (first && view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
    first = false;
    view = trim(view);
    if (view.empty() || view.front() == ';') continue;
    if (view.front() == '[') {
      // Only the first section of a name counts; a later one of the same name is ignored.
      if (sectionSeen) return std::nullopt;
      size_t close = view.find(']');
      std::string_view name = trim(view.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      inSection = equalsNoCase(name, section);
      sectionSeen = inSection;
      continue;
    }
    if (!inSection) continue;
    size_t eq = view.find('=');
    std::string_view name = trim(view.substr(0, eq));
    if (!equalsNoCase(name, key)) continue;
    return std::string(eq == std::string_view::npos ? std::string_view() : trim(view.substr(eq + 1)));
  }
  return std::nullopt;
}

std::string cutUtf8(std::string s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // When the first byte left out continues a sequence, step back to that sequence's lead byte.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  s.resize(end);
  return s;
}

}  // namespace

std::string iniReadString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& defaultValue) {
  auto value = findValue(file, section, key);
  if (!value) return cutUtf8(defaultValue, MAX_VALUE_BYTES);
  std::string& v = *value;
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return cutUtf8(std::move(v), MAX_VALUE_BYTES);
}

int iniReadInt(const std::string& file, const std::string& section, const std::string& key, int defaultValue) {
  std::string value = iniReadString(file, section, key);
  if (value.empty()) return defaultValue;
  return parseDecimalPrefix(value.c_str());
}

}  // namespace tavrin
