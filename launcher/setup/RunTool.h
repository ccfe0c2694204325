#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tavrin {

// How long a tool may run and how much of its output is kept. A tool that
// never ends or never stops writing must not hold or swell its caller: each
// step gives the deadline that fits it (a push may take minutes, a getprop
// does not).
struct ToolLimits {
  std::chrono::milliseconds deadline{std::chrono::seconds(60)};
  size_t outputCap = size_t(4) << 20;  // bytes kept; the rest is read and dropped
};

// Runs a command-line tool to its end and collects what it writes to standard
// output and standard error, interleaved as written, through one pipe. The
// tool's standard input is /dev/null.
//
// With a non-empty `program`, that file is run with `args`; with an empty
// one, args[0] names the program, searched on PATH.
//
// Returns the tool's exit status (0 to 255), or -1 when it could not be
// started (`output` then holds strerror's text for the cause) or did not exit
// normally (ended by a signal). A tool still running at the deadline is
// killed and the run returns -1 with what it wrote so far. Safe to call from
// several threads at once.
int runTool(const std::string& program, const std::vector<std::string>& args, std::string& output,
            const ToolLimits& limits = {});

}  // namespace tavrin
