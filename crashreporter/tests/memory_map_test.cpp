/*
 * Checks that parseSmaps turns a process's smaps text into one area per mapping line, and that
 * dumpedBytes and leftOut decide how much of each area a dump carries. The sample covers
 * file-backed, anonymous, reserved, device, do-not-dump, shared and kernel-provided mappings, with
 * the expected outcome listed per area.
 */
#include <gtest/gtest.h>

#include "crashreporter/MemoryMap.h"

using namespace tavrin;

TEST(MemoryMap, ReadsAreasAndDecidesWhatIsDumped) {
  // The first path holds a space, so it must be read as the rest of the header line rather than as
  // one field; the vsyscall line has no detail lines after it.
  const char* smaps =
      "55d0c0a00000-55d0c0a02000 r--p 00000000 08:01 1234                       /usr/bin/my prog\n"
      "Size:                  8 kB\n"
      "AnonHugePages:         0 kB\n"
      "Anonymous:             0 kB\n"
      "VmFlags: rd mr mw me dw sd\n"
      "55d0c0a02000-55d0c0a04000 r--p 00002000 08:01 1234                       /usr/bin/my prog\n"
      "Anonymous:             4 kB\n"
      "VmFlags: rd mr mw me dw ac sd\n"
      "7f1000000000-7f1000021000 rw-p 00000000 00:00 0 \n"
      "Anonymous:           132 kB\n"
      "VmFlags: rd wr mr mw me nr sd\n"
      "7f1000021000-7f1004000000 ---p 00000000 00:00 0 \n"
      "VmFlags: mr mw me nr sd\n"
      "7f2000000000-7f2000002000 r-xp 00003000 08:01 99   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "Anonymous:             0 kB\n"
      "VmFlags: rd ex mr mw me sd\n"
      "7f3000000000-7f3000001000 rw-s 00000000 00:05 7    /dev/dri/renderD128\n"
      "VmFlags: rd wr sh mr mw me ms io pf dd sd\n"
      "7f4000000000-7f4000001000 rw-p 00000000 00:00 0 \n"
      "VmFlags: rd wr mr mw me dd sd\n"
      "7f5000000000-7f5000010000 rw-s 00000000 00:01 32779                      /SYSV00000000 (deleted)\n"
      "Anonymous:             0 kB\n"
      "VmFlags: rd wr sh mr mw me ms sd\n"
      "7ffd00000000-7ffd00004000 r--p 00000000 00:00 0                          [vvar]\n"
      "VmFlags: rd mr pf io de dd sd\n"
      "7ffd00004000-7ffd00006000 r-xp 00000000 00:00 0                          [vdso]\n"
      "VmFlags: rd ex mr mw me de sd\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";
  auto areas = parseSmaps(smaps);
  // Eleven header lines give eleven areas: the Size, AnonHugePages, Anonymous and VmFlags lines
  // attach to the area above them instead of starting new ones.
  ASSERT_EQ(areas.size(), 11u);

  EXPECT_EQ(areas[0].start, 0x55d0c0a00000u);
  EXPECT_EQ(areas[0].size(), 0x2000u);
  EXPECT_EQ(areas[0].path, "/usr/bin/my prog");
  EXPECT_TRUE(areas[0].fileBacked());
  // Anonymous is given in kB: 4 kB reads as 4096 bytes.
  EXPECT_EQ(areas[1].anonymous, 4096u);
  // The third header field is the file offset in hex: 00003000 gives 0x3000.
  EXPECT_EQ(areas[4].fileOffset, 0x3000u);
  EXPECT_TRUE(areas[4].executable);
  EXPECT_FALSE(areas[4].writable);
  EXPECT_TRUE(areas[2].writable);
  EXPECT_FALSE(areas[2].fileBacked());
  EXPECT_TRUE(areas[7].shared);
  // An end this close to 2^64 needs the full 64-bit width.
  EXPECT_EQ(areas[10].end, 0xffffffffff601000u);

  // One entry per parsed area, in the same order as the header lines.
  const struct {
    uint64_t dumped;
    bool leftOut;
  } expected[] = {
      {0x1000, false},   // file pages as on disk: the header page only
      {0x2000, false},   // relocated read-only pages: the debugger needs them to find libraries
      {0x21000, false},  // heap
      {0, false},        // reserved, unreadable
      {0, false},        // library code as on disk, not at the file's start
      {0, false},        // device memory
      {0, false},        // marked "do not dump"
      {0x10000, false},  // shared memory segment
      {0, true},         // [vvar]
      {0x2000, false},   // [vdso]
      {0, true},         // [vsyscall]
  };
  // The trace names both path and index because several areas have no path.
  for (size_t i = 0; i < areas.size(); ++i) {
    SCOPED_TRACE(areas[i].path + " #" + std::to_string(i));
    EXPECT_EQ(dumpedBytes(areas[i]), expected[i].dumped);
    EXPECT_EQ(leftOut(areas[i]), expected[i].leftOut);
  }
}
