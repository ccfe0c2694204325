/*
 * Applies per-run overrides to video settings. positive() accepts only a whole decimal number from
 * 1 to a limit, with nothing after it. A valid size rescales both sides, keeping shape and
 * orientation, and a valid bit rate replaces the configured one.
 */
#include "launcher/setup/VideoOverrides.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tavrin {
namespace {

constexpr long LARGEST_SIDE = 16384;

// A whole positive number, nothing after it; 0 otherwise.
long positive(const char* text, long limit) {
  if (!text || !*text) return 0;
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // errno catches strtol overflow, and the *end test rejects trailing text such as "720p".
  if (errno != 0 || *end != '\0' || value <= 0 || value > limit) return 0;
  return value;
}

// Truncates to an even number, never below 2: 1081.7 gives 1080, and 1.5 gives 2.
int32_t even(double value) { return std::max<int32_t>(2, int32_t(value / 2.0) * 2); }

}  // namespace

VideoSettings applyVideoOverrides(VideoSettings settings, const char* maxSize, const char* bitRate) {
  if (long side = positive(maxSize, LARGEST_SIDE)) {
    const bool known = settings.width > 0 && settings.height > 0;
    const bool landscape = known && settings.width > settings.height;
    // An unknown size uses 16:9 as portrait: side 1000 gives 562x1000.
    const double longer = known ? std::max(settings.width, settings.height) : 16.0;
    const double shorter = known ? std::min(settings.width, settings.height) : 9.0;
    const int32_t newLonger = even(double(side));
    // 1920x1080 with side 1280: newShorter is even(1280*1080/1920 = 720) = 720, so the result is
    // 1280x720.
    const int32_t newShorter = even(newLonger * shorter / longer);
    settings.width = landscape ? newLonger : newShorter;
    settings.height = landscape ? newShorter : newLonger;
  }
  // The INT32_MAX limit keeps the cast in range.
  if (long rate = positive(bitRate, INT32_MAX)) settings.bitRate = int32_t(rate);
  return settings;
}

VideoSettings applyVideoOverrides(VideoSettings settings) {
  return applyVideoOverrides(settings, std::getenv("TAVRIN_MAX_SIZE"), std::getenv("TAVRIN_BIT_RATE"));
}

}  // namespace tavrin
