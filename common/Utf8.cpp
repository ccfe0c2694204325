#include "common/Utf8.h"

namespace tavrin {

std::string cutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Step back over continuation bytes to the start of the cut character.
  size_t end = maxBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace tavrin
