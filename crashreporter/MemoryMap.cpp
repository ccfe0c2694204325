/*
 * Turns the text of /proc/<pid>/smaps into MemoryArea records and decides how much of each goes
 * into a core. parseSmaps reads each header line through parseHeader and attaches the VmFlags and
 * Anonymous lines that follow it to the most recent area. dumpedBytes then uses those facts, with
 * leftOut and the shared-memory path test, to choose the whole area, its first page, or nothing.
 */
#include "crashreporter/MemoryMap.h"

#include <algorithm>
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
  // The end address must use up the rest of the range field, and a range whose end is below its
  // start is refused.
  if (*end != '\0' || area.end < area.start) return false;
  area.readable = perms[0] == 'r';
  area.writable = perms[1] == 'w';
  area.executable = perms[2] == 'x';
  area.shared = perms[3] == 's';
  area.fileOffset = std::strtoull(offset.c_str(), nullptr, 16);
  std::string path;
  // The rest of the line after leading blanks is the path, so names holding spaces stay whole; an
  // area with no name keeps an empty path.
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
    // A VmFlags line belongs to the area whose header came last; one before any header is ignored.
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
    if (line.rfind("Anonymous:", 0) == 0) {
      // The value is in kB: "Anonymous:   8 kB" gives 8192 bytes; strtoull skips the spaces.
      if (!areas.empty()) areas.back().anonymous = std::strtoull(line.c_str() + 10, nullptr, 10) * 1024;
      continue;
    }
    // Header lines start with a hex range; field lines with a capital name.
    MemoryArea area;
    // A field line such as "Size:" fails this test on its first letter or on parseHeader, so only
    // header lines start a new area.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
        line.find('-') != std::string::npos && parseHeader(line, area))
      areas.push_back(area);
  }
  return areas;
}

bool leftOut(const MemoryArea& area) {
  return area.path == "[vsyscall]" || area.path.rfind("[vvar", 0) == 0;
}

namespace {

// Files that are memory rather than storage: System V segments, memfds,
// POSIX shared memory.
bool sharedMemoryFile(const std::string& path) {
  return path.rfind("/SYSV", 0) == 0 || path.rfind("/memfd:", 0) == 0 ||
         path.rfind("/dev/shm/", 0) == 0 || path.rfind("/dev/zero", 0) == 0;
}

}  // namespace

uint64_t dumpedBytes(const MemoryArea& area) {
  if (!area.readable || area.excluded || area.device || leftOut(area)) return 0;
  if (!area.fileBacked() || sharedMemoryFile(area.path)) return area.size();
  if (!area.shared && area.anonymous > 0) return area.size();
  // A file area mapped at offset 0 and 20480 bytes long puts 4096 bytes in the dump; one at any
  // later offset puts none.
  return area.fileOffset == 0 ? std::min<uint64_t>(area.size(), 4096) : 0;
}

}  // namespace tavrin
