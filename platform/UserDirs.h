#pragma once

#include <string>

namespace tavrin {

// The per-user folders of the XDG base directories, each with Tavrin's one
// folder name, lower-case "tavrin", under it:
//   userConfigDir()  $XDG_CONFIG_HOME/tavrin  (default ~/.config/tavrin)
//   userStateDir()   $XDG_STATE_HOME/tavrin   (default ~/.local/state/tavrin)
//   userDataDir()    $XDG_DATA_HOME/tavrin    (default ~/.local/share/tavrin)
// An unset, empty or relative variable takes the default, as the base
// directory rules say. No trailing slash; nothing is created.
std::string userConfigDir();
std::string userStateDir();
std::string userDataDir();

// Creates `dir` and its missing parents with mode 0700 (these folders hold
// the user's own files). False when it cannot be made or is not a directory.
bool ensureUserDir(const std::string& dir);

}  // namespace tavrin
