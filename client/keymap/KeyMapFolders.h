#pragma once

#include <string>

namespace tavrin {

// The user's own key maps: userConfigDir() + "/KeyMaps", no trailing slash.
std::string userKeyMapDirectory();
// The key maps shipped with the program: programPath("KeyMaps"), no trailing
// slash. Read only: the program's folder may not be writable.
std::string shippedKeyMapDirectory();
// Whether path names a file inside the program's folder.
bool inProgramFolder(const std::string& path);
// Where edits of the map at path are saved: a shipped map to a copy of the
// same name in the user's folder, any other map in place.
std::string keyMapSavePath(const std::string& path);

}  // namespace tavrin
