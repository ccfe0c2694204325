// devcon: lists attached USB devices and interfaces from sysfs, and tells
// whether the current user can reach one through its usbfs node.
//
//   devcon hwids PATTERN...     identifiers of the matching devices
//   devcon status PATTERN...    "Driver is running." when the node opens read-write
//
// A PATTERN matches hardware and compatible identifiers ('*' for any run of
// characters, case ignored); "@PATTERN" matches instance identifiers.
// $TAVRIN_SYSFS_ROOT (default /sys) and $TAVRIN_DEV_ROOT (default /dev) say
// where to look. Exit code 0, also when nothing matched; 3 for a bad command.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "UsbDevices.h"
#include "platform/UniqueFd.h"

using namespace tavrin;

namespace {

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

// On Linux nothing but the node's permissions stands between adb and the
// interface: the kernel binds no driver to it until adb claims it.
std::string driverState(const UsbEntry& entry) {
  if (entry.node.empty()) return "Device has no usbfs node.";
  UniqueFd fd(open(entry.node.c_str(), O_RDWR | O_CLOEXEC));
  if (!fd) return "Device cannot be opened: " + entry.node + ": " + strerror(errno) + ".";
  return "Driver is running.";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (strcmp(argv[1], "hwids") != 0 && strcmp(argv[1], "status") != 0)) {
    fprintf(stderr, "usage: %s hwids|status PATTERN...\n", argv[0]);
    return 3;
  }
  bool status = strcmp(argv[1], "status") == 0;
  auto entries = scanUsb(envOr("TAVRIN_SYSFS_ROOT", "/sys"), envOr("TAVRIN_DEV_ROOT", "/dev"));
  int matched = 0;
  for (const auto& entry : entries) {
    bool match = false;
    for (int i = 2; i < argc && !match; ++i) match = entryMatches(entry, argv[i]);
    if (!match) continue;
    ++matched;
    printf("%s\n    Name: %s\n", entry.instanceId.c_str(), entry.name.c_str());
    if (status) {
      printf("    %s\n", driverState(entry).c_str());
      continue;
    }
    printf("    Hardware IDs:\n");
    for (const auto& id : entry.hardwareIds) printf("        %s\n", id.c_str());
    printf("    Compatible IDs:\n");
    for (const auto& id : entry.compatibleIds) printf("        %s\n", id.c_str());
  }
  if (matched == 0) printf("No matching devices found.\n");
  else printf("%d matching device(s) found.\n", matched);
  return 0;
}
