#pragma once

namespace tavrin {

constexpr const char* CRASH_TITLE = "Crash";
constexpr const char* CRASH_TEXT = "发生Crash，请将TavrinDump.dmp提交vornet群";

// Tells the user a dump was written: an error message box, which keeps this
// program (and so the crashed client waiting for it) alive until it is
// closed; without a display, a line on standard error.
void showCrashMessage();

}  // namespace tavrin
