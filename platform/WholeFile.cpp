/*
 * Reads a file in 64 KiB chunks until read returns 0, retrying reads cut short by a signal, so
 * files whose size stat does not know still come in whole.
 */
#include "platform/WholeFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UniqueFd.h"

namespace tavrin {

std::optional<std::string> readWholeFile(const std::string& path) {
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, size_t(n));
  }
}

}  // namespace tavrin
