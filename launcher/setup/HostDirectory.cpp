/*
 * Finds the folder of the launcher's companion files by asking the dynamic loader which loaded
 * object holds ownSharedObject. dladdr1 with RTLD_DL_LINKMAP yields that object's link_map, and
 * realpath resolves its name through links. hostPath then joins relative paths onto that folder.
 */
#include "launcher/setup/HostDirectory.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "common/ProgramPath.h"

namespace tavrin {
namespace {

// Path of the shared object holding this function; empty inside the main program.
std::string ownSharedObject() {
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(reinterpret_cast<void*>(&ownSharedObject), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
    return {};
  // The main program's link_map entry has an empty l_name, so an empty result sends hostDirectory
  // to programDirectory().
  if (!map || !map->l_name || !*map->l_name) return {};
  char resolved[PATH_MAX];
  // When realpath fails, the loader's own unresolved name is still used.
  if (!realpath(map->l_name, resolved)) return map->l_name;
  return resolved;
}

}  // namespace

std::string hostDirectory() {
  if (const char* home = std::getenv("TAVRIN_HOME"); home && *home) return programDirectory();
  std::string object = ownSharedObject();
  size_t slash = object.rfind('/');
  if (slash == std::string::npos) return programDirectory();
  // A slash at index 0 means the object sits at the root: "/x.node" gives "/", not an empty
  // string.
  return slash == 0 ? "/" : object.substr(0, slash);
}

std::string hostPath(const std::string& relative) {
  std::string path = relative;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.find(':') != std::string::npos || (!path.empty() && path[0] == '/')) return path;
  std::string dir = hostDirectory();
  // Avoids a doubled slash: dir "/" and "a\b" give "/a/b".
  return dir == "/" ? "/" + path : dir + "/" + path;
}

}  // namespace tavrin
