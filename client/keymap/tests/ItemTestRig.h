#pragma once

#include <string>
#include <vector>

#include "client/control/PhoneController.h"
#include "client/control/VirtualTouchDevice.h"
#include "client/control/tests/RecordingDevice.h"

namespace tavrin::test {

// The real touch device over a recording phone device, with a phone the size
// of the view so positions reach the phone unchanged. Calls read like
// "points 5: 44@(620,1100)" (contacts down or moved) and "multi 6: 44@(620,1100)"
// (a lift).
struct TouchRig {
  RecordingDevice phone;
  PhoneController controller;
  VirtualTouchDevice touch{controller};

  TouchRig() {
    StartParams params{};
    params.displayWidth = 720;
    params.displayHeight = 1280;
    params.videoWidth = 720;
    params.videoHeight = 1280;
    controller.attach(&phone, params);
  }
  // The calls since the last take.
  std::vector<std::string> take() {
    std::vector<std::string> calls;
    calls.swap(phone.calls);
    return calls;
  }
};

// A program directory with Data/ pictures of solid colours (keybutton red,
// quickviewbutton blue, mousestick yellow, keyhint green, the editing
// backgrounds grey), the font and an empty KeyMaps/, set as TAVRIN_HOME for
// the whole test program; XDG_CONFIG_HOME an empty folder of its own.
const std::string& itemDataHome();

}  // namespace tavrin::test
