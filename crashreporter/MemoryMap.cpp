#include "crashreporter/MemoryMap.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace tavrin {

namespace {

// "7f00-7f10 r-xp 00001000 08:01 1234   /usr/lib/libc.so.6"
bool parseHeader(const std::string& line, MemoryArea& area) {
  std::istringstream in(line);
  std::string range, perms, offset, dev, inode;
  if (!(in >> range >> perms >> offset >> dev >> inode)) return false;
  size_t dash = range.find('-');
  if (dash == std::string::npos || perms.size() < 4) return false;
  char* end = nullptr;
  area.start = std::strtoull(range.c_str(), &end, 16);
  if (end != range.c_str() + dash) return false;
  area.end = std::strtoull(range.c_str() + dash + 1, &end, 16);
  if (*end != '\0' || area.end < area.start) return false;
  area.readable = perms[0] == 'r';
  area.writable = perms[1] == 'w';
  area.executable = perms[2] == 'x';
  area.fileOffset = std::strtoull(offset.c_str(), nullptr, 16);
  std::string path;
  std::getline(in >> std::ws, path);
  area.path = path;
  return true;
}

}  // namespace

std::vector<MemoryArea> parseSmaps(std::string_view text) {
  std::vector<MemoryArea> areas;
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmFlags:", 0) == 0) {
      if (areas.empty()) continue;
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag) {
        if (flag == "dd") areas.back().excluded = true;
        if (flag == "io" || flag == "pf") areas.back().device = true;
      }
      continue;
    }
    // Header lines start with a hex range; field lines with a capital name.
    MemoryArea area;
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') != std::string::npos && parseHeader(line, area))
      areas.push_back(area);
  }
  return areas;
}

bool leftOut(const MemoryArea& area) {
  return area.path == "[vsyscall]" || area.path.rfind("[vvar", 0) == 0;
}

bool contentDumped(const MemoryArea& area) {
  return area.readable && !area.excluded && !area.device && !leftOut(area);
}

}  // namespace tavrin
