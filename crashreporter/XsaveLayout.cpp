#include "crashreporter/XsaveLayout.h"

#include <cpuid.h>

#include <algorithm>
#include <cstring>

namespace tavrin {

namespace {

// The legacy FXSAVE area and the XSAVE header stay where they are.
constexpr size_t HEADER_END = 576;
// Where a core's copy of the area keeps the XCR0 mask (the kernel writes it
// into the legacy area's software-reserved bytes).
constexpr size_t XCR0_OFFSET = 464;
constexpr int FIRST_EXTENDED = 2;

}  // namespace

XsaveLayout processorXsaveLayout() {
  XsaveLayout layout{};
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid_count(0xD, 0, &eax, &ebx, &ecx, &edx)) return layout;
  for (int i = FIRST_EXTENDED; i < 64; ++i) {
    if (!__get_cpuid_count(0xD, unsigned(i), &eax, &ebx, &ecx, &edx)) continue;
    // Supervisor components report no user offset; they never reach a core.
    if (eax != 0 && ebx != 0) layout[size_t(i)] = {ebx, eax};
  }
  return layout;
}

const XsaveLayout& debuggerXsaveLayout() {
  static const XsaveLayout layout = [] {
    XsaveLayout l{};
    l[2] = {576, 256};    // AVX: upper halves of YMM0-15
    l[3] = {960, 64};     // MPX bound registers
    l[4] = {1024, 64};    // MPX bound configuration
    l[5] = {1088, 64};    // AVX-512 opmask k0-k7
    l[6] = {1152, 512};   // AVX-512 upper halves of ZMM0-15
    l[7] = {1664, 1024};  // AVX-512 ZMM16-31
    l[9] = {2688, 8};     // protection keys (PKRU)
    l[17] = {2752, 64};   // AMX tile configuration
    l[18] = {2816, 8192}; // AMX tile data
    return l;
  }();
  return layout;
}

std::vector<uint8_t> toDebuggerXsaveLayout(const std::vector<uint8_t>& state, const XsaveLayout& from) {
  if (state.size() < HEADER_END) return state;
  uint64_t xcr0 = 0;
  std::memcpy(&xcr0, state.data() + XCR0_OFFSET, sizeof xcr0);
  const XsaveLayout& fixed = debuggerXsaveLayout();

  struct Move {
    XsaveComponent src, dst;
  };
  std::vector<Move> moves;
  size_t length = HEADER_END;
  bool same = true;
  for (int i = FIRST_EXTENDED; i < 64; ++i) {
    if (!(xcr0 >> i & 1)) continue;
    const XsaveComponent src = from[size_t(i)];
    if (src.size == 0 || size_t(src.offset) + src.size > state.size()) return state;
    XsaveComponent dst = fixed[size_t(i)].size ? fixed[size_t(i)] : src;
    if (dst.size != src.size) return state;
    same = same && dst.offset == src.offset;
    moves.push_back({src, dst});
    length = std::max(length, size_t(dst.offset) + dst.size);
  }
  if (same) return state;
  for (size_t a = 0; a < moves.size(); ++a) {
    if (moves[a].dst.offset < HEADER_END) return state;
    for (size_t b = a + 1; b < moves.size(); ++b) {
      const XsaveComponent& x = moves[a].dst;
      const XsaveComponent& y = moves[b].dst;
      if (x.offset < y.offset + y.size && y.offset < x.offset + x.size) return state;
    }
  }
  std::vector<uint8_t> out(length, 0);
  std::copy(state.begin(), state.begin() + HEADER_END, out.begin());
  for (const Move& m : moves)
    std::memcpy(out.data() + m.dst.offset, state.data() + m.src.offset, m.src.size);
  return out;
}

}  // namespace tavrin
