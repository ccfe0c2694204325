#include "client/keymap/KeyMapFolders.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/ProgramPath.h"
#include "platform/UserDirs.h"

namespace tavrin {

namespace fs = std::filesystem;

std::string userKeyMapDirectory() { return userConfigDir() + "/KeyMaps"; }

std::string shippedKeyMapDirectory() { return programPath("KeyMaps"); }

bool inProgramFolder(const std::string& path) {
  std::error_code error;
  const fs::path home = fs::weakly_canonical(programDirectory(), error);
  if (error || home.empty()) return false;
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return false;
  // A component-wise prefix: /opt/tavrin2 is not inside /opt/tavrin.
  auto [end, rest] = std::mismatch(home.begin(), home.end(), file.begin(), file.end());
  return end == home.end() && rest != file.end();
}

std::string keyMapSavePath(const std::string& path) {
  if (!inProgramFolder(path)) return path;
  return userKeyMapDirectory() + "/" + fs::path(path).filename().string();
}

}  // namespace tavrin
