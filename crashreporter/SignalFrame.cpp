#include "crashreporter/SignalFrame.h"

#include <cstdint>

namespace tavrin {

#if !defined(__x86_64__)
#error "the crash dump writer knows the x86-64 signal frame only"
#endif

user_regs_struct registersFromSignalFrame(const mcontext_t& frame, const user_regs_struct& current) {
  const greg_t* g = frame.gregs;
  auto u = [](greg_t v) { return static_cast<unsigned long long>(v); };
  user_regs_struct r = current;
  r.r15 = u(g[REG_R15]);
  r.r14 = u(g[REG_R14]);
  r.r13 = u(g[REG_R13]);
  r.r12 = u(g[REG_R12]);
  r.rbp = u(g[REG_RBP]);
  r.rbx = u(g[REG_RBX]);
  r.r11 = u(g[REG_R11]);
  r.r10 = u(g[REG_R10]);
  r.r9 = u(g[REG_R9]);
  r.r8 = u(g[REG_R8]);
  r.rax = u(g[REG_RAX]);
  r.rcx = u(g[REG_RCX]);
  r.rdx = u(g[REG_RDX]);
  r.rsi = u(g[REG_RSI]);
  r.rdi = u(g[REG_RDI]);
  // A fault is not a system call; gdb would otherwise offer to restart one.
  r.orig_rax = ~0ull;
  r.rip = u(g[REG_RIP]);
  r.eflags = u(g[REG_EFL]);
  r.rsp = u(g[REG_RSP]);
  // cs, gs, fs and ss share one word, 16 bits each from the low end.
  uint64_t segments = u(g[REG_CSGSFS]);
  r.cs = segments & 0xffff;
  if (uint64_t ss = (segments >> 48) & 0xffff) r.ss = ss;
  return r;
}

}  // namespace tavrin
