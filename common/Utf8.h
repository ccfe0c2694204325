#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

// `text` cut to at most `maxBytes` bytes without splitting a UTF-8 sequence:
// a sequence the cut would split is dropped whole.
std::string cutUtf8(std::string text, size_t maxBytes);

}  // namespace tavrin
