/*
 * Derives the per-user XDG folders, falling back to the home directory, and creates such a folder
 * together with its parents.
 */
#include "platform/UserDirs.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace tavrin {

namespace {

std::string homeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  // Services started without HOME still have a home in the user database.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string baseDir(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  std::string home = homeDir();
  // Trims a trailing slash and turns a bare "/" home into "", so HOME=/ gives /.config, not
  // //.config.
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  return (home == "/" ? "" : home) + underHome;
}

}  // namespace

std::string userConfigDir() { return baseDir("XDG_CONFIG_HOME", "/.config") + "/tavrin"; }
std::string userStateDir() { return baseDir("XDG_STATE_HOME", "/.local/state") + "/tavrin"; }
std::string userDataDir() { return baseDir("XDG_DATA_HOME", "/.local/share") + "/tavrin"; }

bool ensureUserDir(const std::string& dir) {
  if (dir.empty()) return false;
  // Makes each prefix that ends before a '/', then the whole path: "/a/b" makes "/a", then "/a/b".
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // EEXIST passes even for a plain file, so this stat decides the result.
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace tavrin
