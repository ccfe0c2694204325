/*
 * Cuts an Annex B stream just before each 00 00 00 01 start code whose next byte has NAL type 9,
 * so every byte lands in exactly one unit.
 */
#include "tests/support/AnnexB.h"

namespace tavrin::test {

std::vector<std::string> splitAtDelimiters(const std::string& s) {
  std::vector<std::string> units;
  size_t start = 0;
  // The search begins at 4, so a delimiter at the very start never yields an empty first unit, and
  // a start code is only taken when its type byte is present.
  for (size_t i = 4; i + 4 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1 && (s[i + 4] & 0x1F) == 9) {
      units.push_back(s.substr(start, i - start));
      start = i;
    }
  }
  units.push_back(s.substr(start));
  return units;
}

}  // namespace tavrin::test
