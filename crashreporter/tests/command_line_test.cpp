#include <gtest/gtest.h>

#include "crashreporter/CrashCommandLine.h"

using namespace tavrin;

namespace {

struct Case {
  const char* text;
  int32_t proc;
  int32_t thread;
  int64_t exp;
};

const Case CASES[] = {
    {"/proc 431 /thread 512 /exp 987", 431, 512, 987},
    {"/proc=431 /thread=512 /exp=987", 431, 512, 987},
    {"/proc = = 431 /thread  =512 /exp=  987", 431, 512, 987},
    // A value's minus sign also starts a switch; what follows matches nothing.
    {"-proc 431 -thread 512 -exp -200", 431, 512, -200},
    {"-exp -200 -proc -431 /thread +512", -431, 512, -200},
    // An address of a 64-bit process does not fit 32 bits.
    {"/proc 431 /thread 512 /exp 140737488346112", 431, 512, 140737488346112},
    {"/proc 431 /thread 512 /exp -9223372036854775808", 431, 512, INT64_MIN},
    // Out of range saturates rather than wrapping into another process's id.
    {"/proc 99999999999 /thread 512 /exp 99999999999999999999", INT32_MAX, 512, INT64_MAX},
    // Keywords match by prefix, case-sensitively.
    {"/process 5 /threads 6 /expect 7", 0, 0, 0},
    {"/processor=5 /thread6 /exp7", 0, 6, 7},
    {"/Proc 431 /THREAD 512 /Exp 987", 0, 0, 0},
    {"proc 431 thread 512 exp 987", 0, 0, 0},
    {"", 0, 0, 0},
    {"/proc", 0, 0, 0},
    {"/proc /thread 5 /exp 7", 0, 5, 7},
    {"/proc 0 /thread 5 /exp 7", 0, 5, 7},
    // Text before the first switch is ignored; a later value wins.
    {"CrashReporter /proc 1 /proc 2 /thread 3 /exp 4", 2, 3, 4},
    {"/proc 12abc /thread 3x /exp 4-5", 12, 3, 4},
};

}  // namespace

TEST(CrashCommandLine, ParsesTheCases) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.text);
    CrashCommandLine line = parseCrashCommandLine(c.text);
    EXPECT_EQ(line.proc, c.proc);
    EXPECT_EQ(line.thread, c.thread);
    EXPECT_EQ(line.exp, c.exp);
    EXPECT_EQ(line.complete(), c.proc != 0 && c.thread != 0 && c.exp != 0);
  }
}
