/*
 * Names, moves aside and prunes earlier crash dumps in the dump folder. keepEarlierDump hard-links
 * the current dump to a dated name that datedDumpName builds from its modification time, then
 * unlinks the current name. It then lists the dated dumps through datedDumps and deletes all but
 * the newest KEPT_EARLIER_DUMPS. dumpFolder supplies the folder, made through ensureUserDir.
 */
#include "crashreporter/DumpFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/UserDirs.h"

namespace tavrin {

namespace {

constexpr char DATED_PREFIX[] = "TavrinDump-";
constexpr char DATED_SUFFIX[] = ".dmp";

bool isDatedDumpName(const std::string& name) {
  // The sizes leave out the terminating NULs, and the strict '>' demands at least one character
  // between prefix and suffix.
  const size_t prefix = sizeof DATED_PREFIX - 1, suffix = sizeof DATED_SUFFIX - 1;
  return name.size() > prefix + suffix && name.compare(0, prefix, DATED_PREFIX) == 0 &&
         name.compare(name.size() - suffix, suffix, DATED_SUFFIX) == 0;
}

struct DatedDump {
  std::string name;
  std::time_t written;
};

// Oldest first: by time of writing, then by name (a second's dumps get -2, -3...).
std::vector<DatedDump> datedDumps(const std::string& folder) {
  std::vector<DatedDump> dumps;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return dumps;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    struct stat st {};
    // lstat, so a symbolic link with a dated name is not counted or deleted, only regular files.
    if (!isDatedDumpName(name) || lstat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      continue;
    dumps.push_back({name, st.st_mtime});
  }
  closedir(dir);
  std::sort(dumps.begin(), dumps.end(), [](const DatedDump& a, const DatedDump& b) {
    return a.written != b.written ? a.written < b.written : a.name < b.name;
  });
  return dumps;
}

}  // namespace

std::string datedDumpName(std::time_t when) {
  std::tm local {};
  char stamp[32] = "unknown";
  // When the time cannot be converted, the stamp stays "unknown".
  if (localtime_r(&when, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return std::string(DATED_PREFIX) + stamp + DATED_SUFFIX;
}

bool keepEarlierDump(const std::string& folder) {
  const std::string current = folder + "/" + DUMP_FILE_NAME;
  struct stat st {};
  bool kept = true;
  if (lstat(current.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    std::string base = datedDumpName(st.st_mtime);
    std::string target = folder + "/" + base;
    struct stat taken {};
    // Tries "-2" to "-99" before ".dmp", e.g. "TavrinDump-20261212-224105-2.dmp"; once n reaches
    // 100 the loop stops and the link below fails if that name is taken.
    for (int n = 2; lstat(target.c_str(), &taken) == 0 && n < 100; ++n)
      target = folder + "/" + base.substr(0, base.size() - 4) + "-" + std::to_string(n) + DATED_SUFFIX;
    // link() refuses to replace anything, so a name taken meanwhile stays as it was.
    kept = link(current.c_str(), target.c_str()) == 0 && unlink(current.c_str()) == 0;
  }
  std::vector<DatedDump> dumps = datedDumps(folder);
  // With seven dated dumps and five kept, i runs over 0 and 1, deleting the two oldest.
  for (size_t i = 0; i + KEPT_EARLIER_DUMPS < dumps.size(); ++i)
    unlink((folder + "/" + dumps[i].name).c_str());
  return kept;
}

std::string dumpFolder() {
  std::string folder = userStateDir();
  return ensureUserDir(folder) ? folder : std::string();
}

}  // namespace tavrin
