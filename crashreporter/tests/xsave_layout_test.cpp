#include <gtest/gtest.h>

#include <cstring>

#include "crashreporter/XsaveLayout.h"

using namespace tavrin;

namespace {

// CPUID leaf 0xD as two processors report it.
XsaveLayout zen4() {  // AMD EPYC with AVX-512 and no MPX
  XsaveLayout l{};
  l[2] = {576, 256};
  l[5] = {832, 64};
  l[6] = {896, 512};
  l[7] = {1408, 1024};
  l[9] = {2432, 8};
  return l;
}
XsaveLayout skylakeServer() {  // Intel, with MPX
  XsaveLayout l{};
  l[2] = {576, 256};
  l[3] = {960, 64};
  l[4] = {1024, 64};
  l[5] = {1088, 64};
  l[6] = {1152, 512};
  l[7] = {1664, 1024};
  l[9] = {2688, 8};
  return l;
}

// A state as the kernel hands it over in `layout`: the legacy area and
// header patterned, each enabled component filled with its own number.
std::vector<uint8_t> kernelState(const XsaveLayout& layout, uint64_t xcr0) {
  size_t size = 576;
  for (int i = 2; i < 64; ++i)
    if (xcr0 >> i & 1) size = std::max<size_t>(size, layout[i].offset + layout[i].size);
  std::vector<uint8_t> state(size, 0xEE);
  for (size_t i = 0; i < 576; ++i) state[i] = uint8_t(i * 7);
  std::memcpy(state.data() + 464, &xcr0, 8);
  for (int i = 2; i < 64; ++i)
    if (xcr0 >> i & 1) std::memset(state.data() + layout[i].offset, i, layout[i].size);
  return state;
}

}  // namespace

TEST(XsaveLayout, ComponentsMoveToTheDebuggersPlaces) {
  const struct {
    const char* name;
    XsaveLayout processor;
    uint64_t xcr0;
    size_t size;  // of the rewritten state
  } cases[] = {
      {"AMD, AVX-512", zen4(), 0xe7, 2688},
      {"AMD, AVX-512 and PKRU", zen4(), 0x2e7, 2696},
      {"AMD, AVX only", zen4(), 0x7, 832},
      {"Intel, AVX-512, MPX and PKRU", skylakeServer(), 0x2ff, 2696},
      {"Intel, AVX-512", skylakeServer(), 0xe7, 2688},
  };
  const XsaveLayout& fixed = debuggerXsaveLayout();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> in = kernelState(c.processor, c.xcr0);
    const std::vector<uint8_t> out = toDebuggerXsaveLayout(in, c.processor);
    ASSERT_EQ(out.size(), c.size);
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 576, out.begin())) << "legacy area and header";
    for (int i = 2; i < 64; ++i) {
      if (!(c.xcr0 >> i & 1)) continue;
      for (uint32_t b = 0; b < fixed[i].size; ++b)
        ASSERT_EQ(out[fixed[i].offset + b], i) << "component " << i << " byte " << b;
    }
    // Where the processor already uses the fixed places, not a byte moves.
    bool sameLayout = true;
    for (int i = 2; i < 64; ++i)
      if (c.xcr0 >> i & 1) sameLayout = sameLayout && c.processor[i].offset == fixed[i].offset;
    if (sameLayout) EXPECT_EQ(out, in);
  }
}

TEST(XsaveLayout, StatesThatCannotBeMovedStayAsTheyAre) {
  std::vector<uint8_t> truncated = kernelState(zen4(), 0xe7);
  truncated.resize(1000);  // ends inside ZMM_Hi256
  EXPECT_EQ(toDebuggerXsaveLayout(truncated, zen4()), truncated);
  std::vector<uint8_t> legacyOnly(512, 1);
  EXPECT_EQ(toDebuggerXsaveLayout(legacyOnly, zen4()), legacyOnly);
  // A component whose size the processor reports differently is not cut.
  XsaveLayout odd = zen4();
  odd[5].size = 128;
  std::vector<uint8_t> state = kernelState(odd, 0xe7);
  EXPECT_EQ(toDebuggerXsaveLayout(state, odd), state);
}
