#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The phone display as `dumpsys display` reports it, read by the capture
// server's screen-recorder path and by the companion service alike.
namespace tavrin::mirror {

// What `dumpsys display` tells about the built-in display. Sizes are 0 when
// the output does not name them.
struct DumpsysDisplay {
  uint8_t rotation = 0;
  int32_t width = 0;  // natural orientation
  int32_t height = 0;
};
// Reads the default viewport's "orientation=N" and "deviceWidth=W,
// deviceHeight=H"; none when no orientation is found.
std::optional<DumpsysDisplay> parseDumpsysDisplay(const std::string& text);

// Where dumpsys lives: TAVRIN_DUMPSYS overrides the phone's own.
std::string dumpsysPath();

}  // namespace tavrin::mirror
