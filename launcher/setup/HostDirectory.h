#pragma once

#include <string>

namespace tavrin {

// The folder the launcher's companion files sit in (adbtool/, AdbDriver/,
// Config.ini): $TAVRIN_HOME when set; else the folder of the shared object
// this code is linked into (TavrinLauncher.node, whose host program is the
// system's node); else, linked into a program, that program's folder.
std::string hostDirectory();

// hostDirectory() joined with a relative path; backslashes become slashes.
// A path naming a location of its own (absolute, or with a colon) is kept.
std::string hostPath(const std::string& relative);

}  // namespace tavrin
