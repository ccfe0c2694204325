#pragma once

#include <sys/user.h>
#include <ucontext.h>

namespace tavrin {

// The registers a signal found, in the order a core file's thread status
// carries them. The signal frame keeps them in the machine context's own
// order and lacks the segment bases and data segments: those come from
// `current`, the thread's registers read while it runs its handler, since a
// handler does not change them.
user_regs_struct registersFromSignalFrame(const mcontext_t& frame, const user_regs_struct& current);

}  // namespace tavrin
