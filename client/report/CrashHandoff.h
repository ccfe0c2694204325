#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrin {

// Hands a crash of this process to the dump writer "CrashReporter" next to
// the program. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are
// caught on an alternate stack, and std::terminate raises SIGABRT, so an
// exception nobody catches takes the same way. The crashing thread lets any
// process trace this one, starts the writer with the crash command line and
// waits for it; the writer's ptrace attach stops the other threads. Then the
// process ends with CRASH_EXIT_CODE. When the writer is missing or cannot be
// started, the signal goes on to whatever handled it before (by default the
// process dies of it). SIGTRAP, the debugger's breakpoint, is not caught.
//
// Call once at start-up, from the main thread (it gets the alternate stack);
// later calls change nothing.
void installCrashHandoff();

// A crash ends the process as a failed run, the code the launcher reads as
// "check the phone again", never as a good one.
constexpr int CRASH_EXIT_CODE = -1;

// "/proc <pid> /thread <tid> /exp <record>" into out, NUL-terminated; the
// length written, or 0 when it does not fit. Safe inside a signal handler.
size_t formatCrashCommandLine(char* out, size_t size, int32_t proc, int32_t thread, int64_t exp);

}  // namespace tavrin
