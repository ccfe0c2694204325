/*
 * Finds a version stamp inside a file. The file is read whole, then each occurrence of the marker
 * text is tried in turn, and the first one followed by four well-formed dot-separated numbers
 * wins. A marker followed by malformed numbers is stepped over, and the search goes on after it.
 */
#include "platform/FileVersion.h"

#include <cstring>
#include <vector>

#include "platform/WholeFile.h"

namespace tavrin {

namespace {

constexpr char MARKER[] = "TAVRIN-FILE-VERSION:";
// sizeof counts the terminating NUL, so one is taken off to get the marker's visible length.
constexpr size_t MARKER_LEN = sizeof MARKER - 1;

std::optional<FileVersionNumbers> parseNumbers(const char* p, const char* end) {
  FileVersionNumbers v{};
  for (int i = 0; i < 4; ++i) {
    if (p >= end || *p < '0' || *p > '9') return std::nullopt;
    uint32_t n = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      n = n * 10 + uint32_t(*p++ - '0');
      // Checking after each digit keeps n at most 655359, so it cannot overflow; "70000.0.0.0"
      // fails here.
      if (n > 65535) return std::nullopt;
    }
    v[i] = uint16_t(n);
    if (i < 3) {
      if (p >= end || *p != '.') return std::nullopt;
      ++p;
    }
  }
  return v;
}

}  // namespace

std::optional<FileVersionNumbers> fileVersion(const std::string& path) {
  // Programs are a few megabytes: read whole, then look for a well-formed marker.
  std::optional<std::string> data = readWholeFile(path);
  if (!data) return std::nullopt;
  const char* p = data->data();
  const char* end = p + data->size();
  while (p && p + MARKER_LEN <= end) {
    p = static_cast<const char*>(memmem(p, size_t(end - p), MARKER, MARKER_LEN));
    if (!p) break;
    if (auto v = parseNumbers(p + MARKER_LEN, end)) return v;
    // Moving past the marker makes memmem find the next occurrence rather than the same one again.
    p += MARKER_LEN;
  }
  return std::nullopt;
}

}  // namespace tavrin
