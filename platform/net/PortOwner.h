#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// Socket inodes of /proc/net/tcp entries holding 127.0.0.1:port with no peer
// (listening; a bound socket that never listened is not listed there).
std::vector<unsigned long> portHolderInodes(const std::string& procNetTcp, uint16_t port);

// The first process (lowest id) holding 127.0.0.1:port: listening (from
// /proc/net/tcp) or only bound, which keeps a server from binding just the
// same (from the kernel's socket diagnostics, Linux 6.8 and later). 0 for none.
pid_t findPortOwner(uint16_t port);

}  // namespace tavrin
