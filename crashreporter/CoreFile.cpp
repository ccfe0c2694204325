/*
 * Writes a 64-bit little-endian x86-64 ELF core file with positioned writes. It writes the ELF
 * header, then program headers with the PT_NOTE entry first and one PT_LOAD per segment, and a
 * section header 0 when the count reaches PN_XNUM. Then come the note bytes CoreNotes has
 * collected and each segment's memory, fetched through the caller's MemoryReader in 1 MiB chunks.
 * The whole layout is computed before the first write, and every note must be added before
 * writeCoreFile runs. A final ftruncate gives the file its computed length even when trailing
 * zeros were skipped.
 */
#include "crashreporter/CoreFile.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavrin {

namespace {

constexpr uint64_t PAGE = 4096;
constexpr size_t CHUNK = 1 << 20;

// Rounds v up to a multiple of a: alignUp(5, 4) is 8, and alignUp(8, 4) stays 8.
uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) / a * a; }

bool writeAll(int fd, const void* data, size_t len, uint64_t offset) {
  const char* p = static_cast<const char*>(data);
  while (len > 0) {
    // pwrite writes at an explicit offset without moving the file position; EINTR retries, and 0
    // or an error fails.
    ssize_t n = pwrite(fd, p, len, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

bool allZero(const char* p, size_t len) {
  // Comparing the buffer with itself shifted one byte proves every byte equals the next; with the
  // first byte zero, all are zero.
  return len == 0 || (p[0] == 0 && std::memcmp(p, p + 1, len - 1) == 0);
}

}  // namespace

void CoreNotes::add(const char* name, uint32_t type, const void* desc, size_t size) {
  Elf64_Nhdr header{};
  // The sizes count the name's terminator; name and descriptor are each padded to 4 bytes, so a
  // 5-byte name takes 8.
  header.n_namesz = uint32_t(std::strlen(name) + 1);
  header.n_descsz = uint32_t(size);
  header.n_type = type;
  bytes_.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes_.append(name, header.n_namesz);
  bytes_.resize(alignUp(bytes_.size(), 4), '\0');
  bytes_.append(static_cast<const char*>(desc), size);
  bytes_.resize(alignUp(bytes_.size(), 4), '\0');
}

bool writeCoreFile(int fd, const CoreNotes& notes, const std::vector<CoreSegment>& segments,
                   const MemoryReader& read) {
  const size_t phnum = 1 + segments.size();
  Elf64_Ehdr eh{};
  std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
  eh.e_ident[EI_CLASS] = ELFCLASS64;
  eh.e_ident[EI_DATA] = ELFDATA2LSB;
  eh.e_ident[EI_VERSION] = EV_CURRENT;
  eh.e_ident[EI_OSABI] = ELFOSABI_NONE;
  eh.e_type = ET_CORE;
  eh.e_machine = EM_X86_64;
  eh.e_version = EV_CURRENT;
  eh.e_phoff = sizeof eh;
  eh.e_ehsize = sizeof eh;
  eh.e_phentsize = sizeof(Elf64_Phdr);
  // Past 0xffff program headers the real count goes in section 0's sh_info.
  eh.e_phnum = phnum < PN_XNUM ? uint16_t(phnum) : uint16_t(PN_XNUM);
  Elf64_Shdr sh0{};
  if (phnum >= PN_XNUM) {
    eh.e_shoff = sizeof eh + phnum * sizeof(Elf64_Phdr);
    eh.e_shentsize = sizeof sh0;
    eh.e_shnum = 1;
    sh0.sh_info = uint32_t(phnum);
  }

  std::vector<Elf64_Phdr> ph(phnum);
  // Notes start right after the headers, and segment data starts at the next 4096 boundary after
  // the notes.
  uint64_t offset = sizeof eh + phnum * sizeof(Elf64_Phdr) + (eh.e_shnum ? sizeof sh0 : 0);
  ph[0].p_type = PT_NOTE;
  ph[0].p_offset = offset;
  ph[0].p_filesz = notes.bytes().size();
  ph[0].p_align = 4;
  offset = alignUp(offset + notes.bytes().size(), PAGE);
  for (size_t i = 0; i < segments.size(); ++i) {
    const CoreSegment& s = segments[i];
    Elf64_Phdr& p = ph[i + 1];
    p.p_type = PT_LOAD;
    p.p_flags = s.flags;
    p.p_vaddr = s.vaddr;
    p.p_memsz = s.size;
    // Bytes beyond p_filesz exist only in memory; a fileSize larger than size is capped.
    p.p_filesz = std::min(s.fileSize, s.size);
    p.p_offset = offset;
    p.p_align = PAGE;
    // Segments follow each other without padding, so only the first is page-aligned in the file.
    offset += p.p_filesz;
  }
  const uint64_t fileSize = offset;

  if (!writeAll(fd, &eh, sizeof eh, 0)) return false;
  if (!writeAll(fd, ph.data(), ph.size() * sizeof(Elf64_Phdr), sizeof eh)) return false;
  if (eh.e_shnum && !writeAll(fd, &sh0, sizeof sh0, eh.e_shoff)) return false;
  if (!writeAll(fd, notes.bytes().data(), notes.bytes().size(), ph[0].p_offset)) return false;

  std::vector<char> buffer(CHUNK);
  for (size_t i = 0; i < segments.size(); ++i) {
    const Elf64_Phdr& p = ph[i + 1];
    for (uint64_t done = 0; done < p.p_filesz;) {
      size_t len = size_t(std::min<uint64_t>(CHUNK, p.p_filesz - done));
      size_t got = read(p.p_vaddr + done, buffer.data(), len);
      if (got < len) {
        // Skip the page that failed; the rest of the chunk is tried again.
        std::memset(buffer.data() + got, 0, len - got);
        // When part of the chunk was read, only that part is kept and the next pass starts at the
        // failing address. When nothing was read, one page or the remaining bytes are left as
        // zeros and skipped.
        len = got > 0 ? got : size_t(std::min<uint64_t>(PAGE, p.p_filesz - done));
      }
      // All-zero data is not written, which leaves a hole that reads back as zeros.
      if (!allZero(buffer.data(), len) && !writeAll(fd, buffer.data(), len, p.p_offset + done))
        return false;
      done += len;
    }
  }
  // Holes at the end still count towards the file's length.
  return ftruncate(fd, off_t(fileSize)) == 0;
}

}  // namespace tavrin
