/*
 * Decides whether a process runs a named program by looking at its /proc cmdline. It matches
 * either the program itself or a shell running the program as its first argument.
 * findProgramProcess applies that test to every listed process id.
 */
#include "phone/daemon/ProgramMatch.h"

#include <string>

#include "platform/ProcessList.h"
#include "platform/WholeFile.h"

namespace tavrin {

namespace {

// "/data/x/tavrinmirror" gives "tavrinmirror". A word with no slash is returned whole.
std::string lastComponent(const std::string& word) {
  size_t slash = word.rfind('/');
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

bool isShell(const std::string& program) {
  static const char* const shells[] = {"sh", "bash", "dash", "ash", "mksh", "ksh", "zsh"};
  for (const char* shell : shells)
    if (program == shell) return true;
  return false;
}

}  // namespace

// commandLine holds NUL-separated arguments. For example, "sh\0/dir/tavrinmirror\0--s" matches the
// name "tavrinmirror" through the shell rule.
bool commandLineRunsProgram(const std::string& commandLine, const std::string& name) {
  // Without this guard, an empty cmdline, whose first word is "", would match an empty name.
  if (name.empty()) return false;
  size_t end = commandLine.find('\0');
  std::string first = commandLine.substr(0, end);
  std::string program = lastComponent(first);
  if (program == name) return true;
  // A shell with no second argument cannot be running the program.
  if (!isShell(program) || end == std::string::npos) return false;
  size_t secondEnd = commandLine.find('\0', end + 1);
  std::string second = commandLine.substr(end + 1, secondEnd == std::string::npos ? std::string::npos
                                                                                    : secondEnd - end - 1);
  return lastComponent(second) == name;
}

// Returns the first match in processIds() order, or 0 when there is none. An unreadable cmdline
// counts as empty, and an empty cmdline never matches.
pid_t findProgramProcess(const std::string& name) {
  for (pid_t pid : processIds()) {
    std::string commandLine = readWholeFile("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    if (commandLineRunsProgram(commandLine, name)) return pid;
  }
  return 0;
}

}  // namespace tavrin
