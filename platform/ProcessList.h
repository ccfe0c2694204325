#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

struct ProcessEntry {
  pid_t pid;
  std::string exeName;  // last component of /proc/<pid>/exe
};

// The ids of every process now, lowest first; empty when /proc cannot be
// listed. The one walk over /proc the programs share.
std::vector<pid_t> processIds();

// Every process whose program file can be read; nullopt when /proc cannot be
// listed.
std::optional<std::vector<ProcessEntry>> listProcesses();

// Last path component of this process's program file; empty when unknown.
std::string ownProgramName();

// The same for another process; empty when it is gone or may not be looked at.
std::string programNameOf(pid_t pid);

}  // namespace tavrin
