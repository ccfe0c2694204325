#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tavrin {

// The note section of a core file: records of (name, type, description),
// each part padded to four bytes.
class CoreNotes {
 public:
  void add(const char* name, uint32_t type, const void* desc, size_t size);
  template <typename T>
  void add(const char* name, uint32_t type, const T& desc) {
    add(name, type, &desc, sizeof desc);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

struct CoreSegment {
  uint64_t vaddr = 0;
  uint64_t size = 0;
  uint32_t flags = 0;    // PF_R, PF_W, PF_X
  uint64_t fileSize = 0;  // bytes from vaddr on that the file holds; the rest is left out
};

// Reads up to len bytes of the target at addr, returns how many it read.
using MemoryReader = std::function<size_t(uint64_t addr, void* out, size_t len)>;

// Writes an x86-64 ELF core: header, one note segment, one load segment per
// area. Memory that cannot be read is left as zeros, so one bad page does not
// cost the rest; zero runs become holes in the file. False when writing fails.
bool writeCoreFile(int fd, const CoreNotes& notes, const std::vector<CoreSegment>& segments,
                   const MemoryReader& read);

}  // namespace tavrin
