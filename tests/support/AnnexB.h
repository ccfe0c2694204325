#pragma once

#include <string>
#include <vector>

namespace tavrin::test {

// Access units of an Annex B stream written with delimiters (x264 aud=1):
// each starts at a 00 00 00 01 09.
std::vector<std::string> splitAtDelimiters(const std::string& stream);

}  // namespace tavrin::test
