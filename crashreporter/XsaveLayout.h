#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tavrin {

// Where each state component sits in a standard-format (uncompacted) XSAVE
// area: offset and size in bytes, by component number (2 = AVX, 5 = opmask,
// 6 = ZMM_Hi256, 7 = Hi16_ZMM, 9 = PKRU...). Size 0: not known.
struct XsaveComponent {
  uint32_t offset = 0;
  uint32_t size = 0;
};
using XsaveLayout = std::array<XsaveComponent, 64>;

// This processor's layout, from CPUID leaf 0xD (sub-leaf i: EAX size, EBX
// offset). The kernel hands a thread's extended state over in this layout.
XsaveLayout processorXsaveLayout();

// The layout debuggers assume for a core file's NT_X86_XSTATE note: the
// offsets Intel's processors report, fixed whatever processor wrote the
// core. AMD processors without MPX put the AVX-512 components lower.
const XsaveLayout& debuggerXsaveLayout();

// The extended state `state` (as the kernel gives it, in layout `from`)
// rewritten in the debugger's layout: the legacy area and header as they
// are, each component the XCR0 mask (bytes 464..471) enables moved to its
// fixed place, the whole as long as that layout makes it. Components the
// fixed layout does not know keep the processor's place. Unchanged when the
// layouts already agree, or when the state is too short or the places
// would overlap (nothing better can be made of it then).
std::vector<uint8_t> toDebuggerXsaveLayout(const std::vector<uint8_t>& state, const XsaveLayout& from);

}  // namespace tavrin
