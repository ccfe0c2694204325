#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "crashreporter/CrashCommandLine.h"

namespace tavrin {

class ProcessTracer;

// The full form also carries each thread's scheduling facts (times, pending
// and blocked signals, process group); the basic form keeps every thread's
// registers and the crash, and drops only those.
enum class DumpForm { WithThreadInfo, Basic };

// Writes a core of the traced process to fd: the crashing thread first (so a
// debugger makes it current) with the registers and signal information found
// through the crash record at `crashRecord` (a CrashPointers in the target),
// then every other thread as it was stopped. False when anything needed
// could not be read or written.
bool writeCrashDump(const ProcessTracer& target, pid_t crashingThread, uint64_t crashRecord, int fd,
                    DumpForm form);

// The whole run for one crash: trace the process, create `path` anew, write
// the full form and, when that fails, the basic form. True when a dump was
// written.
bool dumpCrashedProcess(const CrashCommandLine& line, const std::string& path);

}  // namespace tavrin
