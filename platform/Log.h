#pragma once

#include <cstdarg>
#include <string>

namespace tavrin {

// Diagnostic line under a tag: syslog (LOG_DEBUG, the tag as ident), and when
// log files are asked for, also appended as one line to <logDir()>/<tag>.log.
void logLine(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logLineV(const char* tag, const char* format, va_list args);

// Where log files go: $TAVRIN_LOG_DIR when set; else, when $TAVRIN_LOG is
// set and not "0", the user's state folder (made when missing); else ""
// (no log files).
std::string logDir();
// True when log files are asked for; traces that only go to files check it.
bool logDirEnabled();
// Appends only to <logDir()>/<tag>.log, and only when log files are asked for.
void logFileLine(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace tavrin
