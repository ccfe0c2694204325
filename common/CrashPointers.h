#pragma once

#include <signal.h>
#include <ucontext.h>

namespace tavrin {

// What a crashing process hands to the dump writer: the address of this
// record, inside the crashed process, goes on the writer's command line as
// "exp". The writer reads it through the process's memory, so its layout is
// shared by both programs: two pointers, signal information first.
struct CrashPointers {
  siginfo_t* info;       // the fatal signal's information
  ucontext_t* context;   // the machine state when the signal struck
};

static_assert(sizeof(CrashPointers) == 2 * sizeof(void*));

}  // namespace tavrin
