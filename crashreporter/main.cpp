#include <string>

#include "common/Text.h"
#include "crashreporter/CrashCommandLine.h"
#include "crashreporter/CrashDump.h"
#include "crashreporter/CrashMessage.h"
#include "crashreporter/DumpFiles.h"

// Started by a crashing client with "/proc <pid> /thread <tid> /exp <record>";
// the arguments are read as one line, whichever way they were split. The dump
// goes to the user's state folder: the program's own folder is read only
// once installed.
int main(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  tavrin::CrashCommandLine line = tavrin::parseCrashCommandLine(text);
  if (!line.complete()) return 0;
  std::string folder = tavrin::dumpFolder();
  if (folder.empty()) return 0;
  tavrin::keepEarlierDump(folder);
  std::string path = folder + "/" + tavrin::DUMP_FILE_NAME;
  if (tavrin::dumpCrashedProcess(line, path)) {
    tavrin::initTexts();
    tavrin::showCrashMessage(path);
  }
  return 0;
}
