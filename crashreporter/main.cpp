#include <string>

#include "common/ProgramPath.h"
#include "common/Text.h"
#include "crashreporter/CrashCommandLine.h"
#include "crashreporter/CrashDump.h"
#include "crashreporter/CrashMessage.h"

// Started by a crashing client with "/proc <pid> /thread <tid> /exp <record>";
// the arguments are read as one line, whichever way they were split.
int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  tavrin::CrashCommandLine line = tavrin::parseCrashCommandLine(text);
  const std::string dump = tavrin::programPath("TavrinDump.dmp");
  if (line.complete() && tavrin::dumpCrashedProcess(line, dump)) {
    tavrin::initTexts();
    tavrin::showCrashMessage(dump);
  }
  return 0;
}
