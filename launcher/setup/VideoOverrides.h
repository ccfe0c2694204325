#pragma once

// Picture choices for one run that override Config.ini: the longer side of
// the video and its bit rate. The tavrin command hands them over in the
// environment (TAVRIN_MAX_SIZE, TAVRIN_BIT_RATE, plain decimal numbers).

#include "launcher/setup/ConfigManager.h"

namespace tavrin {

// `maxSize` (longer side in pixels) scales the configured size so that its
// longer side is maxSize, keeping the configured shape (9:16 when Config.ini
// gives no size) and the orientation; both sides even, as the encoder needs.
// `bitRate` (bits per second) replaces the configured one. Null, empty,
// non-numeric or non-positive values change nothing.
VideoSettings applyVideoOverrides(VideoSettings settings, const char* maxSize, const char* bitRate);

// With the values of TAVRIN_MAX_SIZE and TAVRIN_BIT_RATE.
VideoSettings applyVideoOverrides(VideoSettings settings);

}  // namespace tavrin
