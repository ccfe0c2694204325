#include <gtest/gtest.h>

#include "crashreporter/SignalFrame.h"

using namespace tavrin;

// Every register of the frame must land in its own field of the thread
// status: one swapped pair gives the debugger a wrong frame or a wrong value.
TEST(SignalFrame, EachRegisterLandsInItsField) {
  mcontext_t frame{};
  for (int i = 0; i < NGREG; ++i) frame.gregs[i] = 0x1000 + i;
  frame.gregs[REG_CSGSFS] = 0x002b000000000033;  // ss 0x2b, fs 0, gs 0, cs 0x33
  user_regs_struct current{};
  current.fs_base = 0x7f0011112222;
  current.gs_base = 0x5;
  current.ds = 0x7;
  current.es = 0x8;
  current.ss = 0x99;
  current.rip = 0xdead;

  user_regs_struct r = registersFromSignalFrame(frame, current);
  const struct {
    const char* name;
    unsigned long long got;
    int reg;
  } fields[] = {
      {"r8", r.r8, REG_R8},   {"r9", r.r9, REG_R9},    {"r10", r.r10, REG_R10},
      {"r11", r.r11, REG_R11}, {"r12", r.r12, REG_R12}, {"r13", r.r13, REG_R13},
      {"r14", r.r14, REG_R14}, {"r15", r.r15, REG_R15}, {"rdi", r.rdi, REG_RDI},
      {"rsi", r.rsi, REG_RSI}, {"rbp", r.rbp, REG_RBP}, {"rbx", r.rbx, REG_RBX},
      {"rdx", r.rdx, REG_RDX}, {"rax", r.rax, REG_RAX}, {"rcx", r.rcx, REG_RCX},
      {"rsp", r.rsp, REG_RSP}, {"rip", r.rip, REG_RIP}, {"eflags", r.eflags, REG_EFL},
  };
  for (const auto& f : fields) EXPECT_EQ(f.got, 0x1000ull + f.reg) << f.name;
  EXPECT_EQ(r.cs, 0x33u);
  EXPECT_EQ(r.ss, 0x2bu);
  EXPECT_EQ(r.orig_rax, ~0ull);
  // What the frame lacks stays as the thread has it.
  EXPECT_EQ(r.fs_base, 0x7f0011112222u);
  EXPECT_EQ(r.gs_base, 0x5u);
  EXPECT_EQ(r.ds, 0x7u);
  EXPECT_EQ(r.es, 0x8u);

  // Older kernels leave ss out of the frame.
  frame.gregs[REG_CSGSFS] = 0x33;
  EXPECT_EQ(registersFromSignalFrame(frame, current).ss, 0x99u);
}
