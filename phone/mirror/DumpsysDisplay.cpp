#include "phone/mirror/DumpsysDisplay.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace tavrin::mirror {

namespace {

bool readInt(const std::string& text, size_t at, int32_t& value) {
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  value = int32_t(std::strtol(text.c_str() + at, nullptr, 10));
  return true;
}

bool findInt(const std::string& text, size_t from, const char* key, int32_t& value) {
  size_t at = text.find(key, from);
  return at != std::string::npos && readInt(text, at + std::strlen(key), value);
}

}  // namespace

std::optional<DumpsysDisplay> parseDumpsysDisplay(const std::string& text) {
  // The default viewport is the built-in display's; older phones lack it.
  size_t from = text.find("mDefaultViewport");
  if (from == std::string::npos) from = 0;
  DumpsysDisplay info;
  int32_t rotation = 0;
  if (!findInt(text, from, "orientation=", rotation) || rotation < 0 || rotation > 3)
    return std::nullopt;
  info.rotation = uint8_t(rotation);
  int32_t w = 0, h = 0;
  if (findInt(text, from, "deviceWidth=", w) && findInt(text, from, "deviceHeight=", h) && w > 0 &&
      h > 0) {
    info.width = w;
    info.height = h;
  }
  return info;
}

std::string dumpsysPath() {
  const char* path = std::getenv("TAVRIN_DUMPSYS");
  return path && *path ? path : "/system/bin/dumpsys";
}

}  // namespace tavrin::mirror
