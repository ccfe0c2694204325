// DIFxCmd: installs the adb access package, a file of udev rules, into the
// udev rules folder, then has a running udev read the rules again and replay
// the USB devices' events so attached phones get the new permissions at once.
//
//   DIFxCmd /i PACKAGE
//
// $TAVRIN_UDEV_RULES_DIR (default /etc/udev/rules.d) is the rules folder; udev
// is asked to reload only for its own folder. Exit code 0 when the rules are
// in place, 1 for a bad command, 2 when the package cannot be read or the
// rules cannot be written.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "launcher/setup/RunTool.h"

namespace {

constexpr const char* DEFAULT_RULES_DIR = "/etc/udev/rules.d";
constexpr const char* RULES_FILE = "51-tavrin-adb.rules";

bool readAll(const char* path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  content = text.str();
  return !in.bad();
}

// Written beside the target and renamed over it, so udev never reads half a file.
bool writeRules(const std::string& path, const std::string& content) {
  std::string temporary = path + ".tmp";
  FILE* out = fopen(temporary.c_str(), "wb");
  if (!out) return false;
  bool ok = fwrite(content.data(), 1, content.size(), out) == content.size();
  ok = (fclose(out) == 0) && ok;
  ok = ok && chmod(temporary.c_str(), 0644) == 0 && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    unlink(temporary.c_str());
    errno = saved;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (strcmp(argv[1], "/i") != 0 && strcmp(argv[1], "/I") != 0)) {
    fprintf(stderr, "usage: %s /i PACKAGE\n", argv[0]);
    return 1;
  }
  std::string content;
  if (!readAll(argv[2], content)) {
    fprintf(stderr, "Cannot read driver package %s: %s\n", argv[2], strerror(errno));
    return 2;
  }
  if (content.find("SUBSYSTEM") == std::string::npos) {
    fprintf(stderr, "Driver package %s holds no udev rules\n", argv[2]);
    return 2;
  }
  const char* configured = std::getenv("TAVRIN_UDEV_RULES_DIR");
  std::string dir = configured && *configured ? configured : DEFAULT_RULES_DIR;
  struct stat info {};
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    fprintf(stderr, "No udev rules folder %s\n", dir.c_str());
    return 2;
  }
  std::string target = dir + "/" + RULES_FILE;
  if (!writeRules(target, content)) {
    fprintf(stderr, "Cannot write %s: %s\n", target.c_str(), strerror(errno));
    return 2;
  }
  printf("Driver package installed: %s\n", target.c_str());

  if (dir == DEFAULT_RULES_DIR && access("/run/udev/control", F_OK) == 0) {
    std::string output;
    int reload = tavrin::runTool({}, {"udevadm", "control", "--reload-rules"}, output);
    int trigger = reload == 0
                      ? tavrin::runTool({}, {"udevadm", "trigger", "--subsystem-match=usb", "--action=change"}, output)
                      : reload;
    // The rules are in place either way; a phone plugged in again gets them.
    if (trigger != 0) fprintf(stderr, "udev was not refreshed: %s", output.c_str());
  }
  return 0;
}
