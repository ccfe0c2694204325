#include <gtest/gtest.h>

#include "crashreporter/MemoryMap.h"

using namespace tavrin;

TEST(MemoryMap, ReadsAreasAndDecidesWhatIsDumped) {
  const char* smaps =
      "55d0c0a00000-55d0c0a01000 r--p 00000000 08:01 1234                       /usr/bin/my prog\n"
      "Size:                  4 kB\n"
      "AnonHugePages:         0 kB\n"
      "VmFlags: rd mr mw me dw sd\n"
      "7f1000000000-7f1000021000 rw-p 00000000 00:00 0 \n"
      "Anonymous:           132 kB\n"
      "VmFlags: rd wr mr mw me nr sd\n"
      "7f1000021000-7f1004000000 ---p 00000000 00:00 0 \n"
      "VmFlags: mr mw me nr sd\n"
      "7f2000000000-7f2000002000 r-xp 00003000 08:01 99   /usr/lib/x86_64-linux-gnu/libc.so.6\n"
      "VmFlags: rd ex mr mw me sd\n"
      "7f3000000000-7f3000001000 rw-s 00000000 00:05 7    /dev/dri/renderD128\n"
      "VmFlags: rd wr sh mr mw me ms io pf dd sd\n"
      "7f4000000000-7f4000001000 rw-p 00000000 00:00 0 \n"
      "VmFlags: rd wr mr mw me dd sd\n"
      "7ffd00000000-7ffd00004000 r--p 00000000 00:00 0                          [vvar]\n"
      "VmFlags: rd mr pf io de dd sd\n"
      "7ffd00004000-7ffd00006000 r-xp 00000000 00:00 0                          [vdso]\n"
      "VmFlags: rd ex mr mw me de sd\n"
      "ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]\n";
  auto areas = parseSmaps(smaps);
  ASSERT_EQ(areas.size(), 9u);

  EXPECT_EQ(areas[0].start, 0x55d0c0a00000u);
  EXPECT_EQ(areas[0].size(), 0x1000u);
  EXPECT_EQ(areas[0].path, "/usr/bin/my prog");
  EXPECT_TRUE(areas[0].fileBacked());
  EXPECT_EQ(areas[3].fileOffset, 0x3000u);
  EXPECT_TRUE(areas[3].executable);
  EXPECT_FALSE(areas[3].writable);
  EXPECT_TRUE(areas[1].writable);
  EXPECT_FALSE(areas[1].fileBacked());
  EXPECT_EQ(areas[8].end, 0xffffffffff601000u);

  const struct {
    bool dumped;
    bool leftOut;
  } expected[] = {
      {true, false},   // read-only file pages: the debugger needs them for libraries
      {true, false},   // heap
      {false, false},  // reserved, unreadable
      {true, false},   // library code
      {false, false},  // device memory
      {false, false},  // marked "do not dump"
      {false, true},   // [vvar]
      {true, false},   // [vdso]
      {false, true},   // [vsyscall]
  };
  for (size_t i = 0; i < areas.size(); ++i) {
    SCOPED_TRACE(areas[i].path + " #" + std::to_string(i));
    EXPECT_EQ(contentDumped(areas[i]), expected[i].dumped);
    EXPECT_EQ(leftOut(areas[i]), expected[i].leftOut);
  }
}
