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
  bool readable = false, writable = false, executable = false, shared = false;
  uint64_t fileOffset = 0;
  std::string path;       // file, "[stack]", "[vdso]"... or empty
  bool excluded = false;  // VmFlags "dd": the owner asked to keep it out of dumps
  bool device = false;    // VmFlags "io" or "pf": reading it is not ordinary memory
  uint64_t anonymous = 0; // bytes of the process's own pages (written or relocated)

  uint64_t size() const { return end - start; }
  bool fileBacked() const { return !path.empty() && path[0] == '/'; }
};

std::vector<MemoryArea> parseSmaps(std::string_view text);

// How many bytes from the area's start go into a dump. Memory only this
// process holds goes in whole: anonymous areas, shared memory, and file
// areas with pages of the process's own, which covers the read-only ones
// the loader relocated (the dynamic section the debugger follows to find
// the shared libraries). Pages still as the file has them are left to the
// file, apart from a file's first page, whose ELF header and build id let
// the debugger match the file.
uint64_t dumpedBytes(const MemoryArea& area);
// Areas that get no segment at all: the kernel's pages that exist in every
// process and cannot be read through another process's memory file.
bool leftOut(const MemoryArea& area);

}  // namespace tavrin
