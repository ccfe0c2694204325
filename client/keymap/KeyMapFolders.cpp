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

namespace {

// A component-wise prefix: /opt/tavrin2 is not inside /opt/tavrin.
bool inside(const fs::path& folder, const fs::path& file) {
  if (folder.empty()) return false;
  auto [end, rest] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end() && rest != file.end();
}

}  // namespace

bool inProgramFolder(const std::string& path) {
  std::error_code error;
  // As named, and with links resolved: a program folder made of links to
  // another one (KeyMaps a link into the build) is still the program's.
  fs::path named = fs::absolute(programDirectory(), error).lexically_normal();
  if (!named.has_filename()) named = named.parent_path();  // a trailing slash
  if (!error && inside(named, fs::absolute(path, error).lexically_normal()) && !error) return true;
  const fs::path home = fs::weakly_canonical(programDirectory(), error);
  if (error || home.empty()) return false;
  const fs::path file = fs::weakly_canonical(path, error);
  if (error) return false;
  return inside(home, file);
}

std::string keyMapSavePath(const std::string& path) {
  if (!inProgramFolder(path)) return path;
  return userKeyMapDirectory() + "/" + fs::path(path).filename().string();
}

}  // namespace tavrin
