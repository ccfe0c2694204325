/*
 * Lists processes by reading /proc. processIds collects the numeric directory names in ascending
 * order. listProcesses and the two name helpers resolve each /proc/<pid>/exe link to its last path
 * component, dropping a " (deleted)" suffix.
 */
#include "platform/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tavrin {

namespace {

std::string baseName(std::string path) {
  // A program file replaced while running reads back with this suffix.
  const std::string deleted = " (deleted)";
  // Requiring a longer path keeps a path that is nothing but the suffix unchanged.
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  size_t slash = path.rfind('/');
  // For example "/usr/bin/foo (deleted)" becomes "foo".
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string readExe(const std::string& link) {
  char buffer[4096];
  // readlink adds no NUL, so its length is used; a target of 4095 bytes or more comes back cut
  // short.
  ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, size_t(n));
}

}  // namespace

std::vector<pid_t> processIds() {
  std::vector<pid_t> ids;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/proc"), closedir);
  if (!dir) return ids;
  while (dirent* entry = readdir(dir.get())) {
    char* end = nullptr;
    long id = std::strtol(entry->d_name, &end, 10);
    // Takes only names that are all digits and positive, so entries such as "self" and "." are
    // skipped.
    if (end && end != entry->d_name && *end == '\0' && id > 0) ids.push_back(pid_t(id));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::optional<std::vector<ProcessEntry>> listProcesses() {
  std::vector<pid_t> ids = processIds();
  if (ids.empty()) return std::nullopt;  // there is always ourselves
  std::vector<ProcessEntry> list;
  for (pid_t pid : ids) {
    // A process that ended after the listing gives an empty link and is skipped like the others.
    std::string exe = readExe("/proc/" + std::to_string(pid) + "/exe");
    if (exe.empty()) continue;  // kernel threads, or processes we may not inspect
    list.push_back({pid, baseName(exe)});
  }
  return list;
}

std::string ownProgramName() {
  std::string exe = readExe("/proc/self/exe");
  return exe.empty() ? std::string() : baseName(exe);
}

std::string programNameOf(pid_t pid) {
  std::string exe = readExe("/proc/" + std::to_string(pid) + "/exe");
  return exe.empty() ? std::string() : baseName(exe);
}

}  // namespace tavrin
