#pragma once

#include <ctime>
#include <string>

namespace tavrin {

// The dump's name in its folder; earlier dumps keep their time in the name:
// "TavrinDump-20261212-224105.dmp" (local time of the earlier dump's last write).
constexpr const char* DUMP_FILE_NAME = "TavrinDump.dmp";
constexpr int KEPT_EARLIER_DUMPS = 5;

// The name an earlier dump written at `when` is kept under.
std::string datedDumpName(std::time_t when);

// Before a new dump is written into `folder`: a dump already there (a plain
// file, never what a link points at) is renamed to its dated name, and of the
// dated dumps only the newest KEPT_EARLIER_DUMPS stay. False when the earlier
// dump could not be moved aside (the new one then replaces it).
bool keepEarlierDump(const std::string& folder);

// The folder a dump is written into: userStateDir(), made (private) when
// missing. Empty when it cannot be made.
std::string dumpFolder();

}  // namespace tavrin
