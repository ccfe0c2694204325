#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// One line of /proc/<pid>/smaps with the facts a core file needs.
struct MemoryArea {
  uint64_t start = 0;
  uint64_t end = 0;
  bool readable = false, writable = false, executable = false;
  uint64_t fileOffset = 0;
  std::string path;       // file, "[stack]", "[vdso]"... or empty
  bool excluded = false;  // VmFlags "dd": the owner asked to keep it out of dumps
  bool device = false;    // VmFlags "io" or "pf": reading it is not ordinary memory

  uint64_t size() const { return end - start; }
  bool fileBacked() const { return !path.empty() && path[0] == '/'; }
};

std::vector<MemoryArea> parseSmaps(std::string_view text);

// Areas a debugger can use that plain reads can fetch. File-backed read-only
// areas count too: without the loader's and libraries' pages the debugger
// finds no shared library.
bool contentDumped(const MemoryArea& area);
// Areas that get no segment at all: the kernel's pages that exist in every
// process and cannot be read through another process's memory file.
bool leftOut(const MemoryArea& area);

}  // namespace tavrin
