#pragma once

#include <string>

namespace tavrin {

// The running system for reports: the kernel release and "(Linux)", e.g.
// "6.1.0-18-amd64(Linux)"; "Unknown" when the release cannot be read.
std::string osVersionText();

}  // namespace tavrin
