#pragma once

#include <string>

namespace tavrin {

// Private-profile rules: section and key case-insensitive, value by the decimal-prefix rule
// (common/DecimalPrefix.h parseDecimalPrefix), defaultValue when the file, section or key is absent.
// A key present with an empty value also gives defaultValue, as the profile reader does.
int iniReadInt(const std::string& file, const std::string& section, const std::string& key, int defaultValue);

// A string value of at most 260 bytes (a cut never splits a UTF-8 sequence); defaultValue when absent.
// Blanks around the value are dropped, and one pair of matching quotes around it.
std::string iniReadString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& defaultValue = "");

}  // namespace tavrin
