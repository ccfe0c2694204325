/*
 * Builds the report text from uname's release field, falling back to "Unknown" when uname fails or
 * the release is empty.
 */
#include "platform/OsVersion.h"

#include <sys/utsname.h>

namespace tavrin {

std::string osVersionText() {
  struct utsname names {};
  if (uname(&names) != 0 || names.release[0] == '\0') return "Unknown";
  return std::string(names.release) + "(Linux)";
}

}  // namespace tavrin
