#pragma once

#include <optional>
#include <string>

namespace tavrin {

// A file's whole content, read in one go; nothing when it cannot be opened
// or read. Also for /proc files, whose size stat does not know.
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace tavrin
