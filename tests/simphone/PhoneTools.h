#pragma once

// The phone's own command-line tools, as far as the PC side and the phone
// programs read them: ls, getprop, dumpsys, screenrecord, pm, monkey, settings and svc. The
// phone program is also each of these tools: the shell's PATH holds links to
// it under their names.
//
// They find the phone through the environment the phone gives its shell:
//   TAVRIN_SIM_ROOT         the folder that stands for the phone's "/"
//   TAVRIN_SIM_SDK          ro.build.version.sdk
//   TAVRIN_SIM_ABI          ro.product.cpu.abi
//   TAVRIN_SIM_DISPLAY      display size "WxH" and TAVRIN_SIM_ORIENTATION 0..3,
//                           as "dumpsys input" and "dumpsys display" show them
//   TAVRIN_SIM_SCREEN       what screenrecord films: an ffmpeg colour
// Installed packages are the lines of <root>/data/system/packages.list (a
// package file whose first line is "refuse:REASON" is refused with
// "Failure [REASON]");
// monkey appends what it launched to <root>/data/system/launched.list and
// every text command it served to <root>/data/system/monkey.log. settings
// keeps each namespace in <root>/data/system/settings_<namespace>.list
// ("key=value" lines); svc power stayon writes the global
// stay_on_while_plugged_in there.

#include <string>
#include <vector>

namespace tavrin::simphone {

// The tool names the phone links into its PATH.
const std::vector<std::string>& phoneToolNames();
// True when `name` is one of them.
bool isPhoneTool(const std::string& name);
// Runs the tool and returns its exit status.
int runPhoneTool(const std::string& name, int argc, char** argv);

}  // namespace tavrin::simphone
