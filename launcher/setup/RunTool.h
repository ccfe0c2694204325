#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Runs a command-line tool to its end and collects what it writes to standard
// output and standard error, interleaved as written, through one pipe. The
// tool's standard input is /dev/null.
//
// With a non-empty `program`, that file is run with `args`; with an empty
// one, args[0] names the program, searched on PATH.
//
// Returns the tool's exit status (0 to 255), or -1 when it could not be
// started (`output` then holds strerror's text for the cause) or did not exit
// normally (ended by a signal). Waits without a time-out; safe to call from
// several threads at once.
int runTool(const std::string& program, const std::vector<std::string>& args, std::string& output);

}  // namespace tavrin
