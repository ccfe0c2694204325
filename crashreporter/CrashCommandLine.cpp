#include "crashreporter/CrashCommandLine.h"

#include <limits>

namespace tavrin {

namespace {

bool isSwitch(char c) { return c == '/' || c == '-'; }

// Reads "[ =]*[+-]?[0-9]*" at pos; no digits gives 0, like the C library's
// conversions. Saturates at the limits of T.
template <typename T>
T readValue(std::string_view text, size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '=')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  // Accumulate towards the sign so that the most negative value fits.
  constexpr T max = std::numeric_limits<T>::max();
  constexpr T min = std::numeric_limits<T>::min();
  T value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    int digit = text[pos] - '0';
    if (negative) {
      if (value < (min + digit) / 10) return min;
      value = T(value * 10 - digit);
    } else {
      if (value > (max - digit) / 10) return max;
      value = T(value * 10 + digit);
    }
  }
  return value;
}

}  // namespace

CrashCommandLine parseCrashCommandLine(std::string_view text) {
  CrashCommandLine line;
  size_t pos = 0;
  while (pos < text.size() && !isSwitch(text[pos])) ++pos;
  while (pos < text.size()) {
    ++pos;  // past the switch character
    std::string_view rest = text.substr(pos);
    if (rest.starts_with("proc")) {
      line.proc = readValue<int32_t>(text, pos + 4);
    } else if (rest.starts_with("exp")) {
      line.exp = readValue<int64_t>(text, pos + 3);
    } else if (rest.starts_with("thread")) {
      line.thread = readValue<int32_t>(text, pos + 6);
    }
    // The next switch is searched from the keyword on, so a value's minus
    // sign is taken as one too; what follows it matches no keyword.
    while (pos < text.size() && !isSwitch(text[pos])) ++pos;
  }
  return line;
}

}  // namespace tavrin
