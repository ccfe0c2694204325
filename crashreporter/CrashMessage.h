#pragma once

#include <string>

#include "common/Text.h"

namespace tavrin {

constexpr const char* CRASH_TITLE = N_("Tavrin crashed");
// {path} is the dump's full path.
constexpr const char* CRASH_TEXT =
    N_("Tavrin crashed. A crash report was saved to {path}; please attach it when you report the problem.");

// Tells the user a dump was written, and where: an error message box, which keeps this
// program (and so the crashed client waiting for it) alive until it is
// closed; without a display, a line on standard error.
void showCrashMessage(const std::string& dumpPath);

}  // namespace tavrin
