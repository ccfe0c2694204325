/*
 * Writes diagnostic lines to syslog and, when asked, to per-tag files under logDir(). logLine and
 * logLineV format into a 1024-byte buffer and send the text to both under one mutex; logFileLine
 * skips syslog. The environment is read on every call, so changes take effect at once.
 */
#include "platform/Log.h"

#include "platform/UniqueFd.h"
#include "platform/UserDirs.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace tavrin {

namespace {

// Serializes logging within this process; across processes, the single O_APPEND write per line
// keeps lines whole.
std::mutex logMutex;

void appendToFile(const char* tag, const char* text) {
  std::string dir = logDir();
  if (dir.empty()) return;
  std::string path = dir + "/" + tag + ".log";
  // The file is opened, created with mode 0644 if missing, and closed again for every line.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) return;
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  // One write per line, so lines from several processes do not interleave.
  ssize_t ignored = write(fd.get(), line.data(), line.size());
  (void)ignored;
}

}  // namespace

std::string logDir() {
  const char* dir = std::getenv("TAVRIN_LOG_DIR");
  if (dir && *dir) return dir;
  const char* wanted = std::getenv("TAVRIN_LOG");
  // A value of "0" turns file logging off, the same as leaving the variable unset.
  if (!wanted || !*wanted || std::string(wanted) == "0") return {};
  // The state folder may not exist yet on a new account; it is the user's own.
  std::string state = userStateDir();
  return ensureUserDir(state) ? state : std::string();
}

bool logDirEnabled() {
  const char* dir = std::getenv("TAVRIN_LOG_DIR");
  if (dir && *dir) return true;
  const char* wanted = std::getenv("TAVRIN_LOG");
  return wanted && *wanted && std::string(wanted) != "0";
}

void logLineV(const char* tag, const char* format, va_list args) {
  char text[1024];
  // Longer text is cut to 1023 bytes plus the NUL.
  vsnprintf(text, sizeof text, format, args);
  std::lock_guard lock(logMutex);
  // The ident changes with each tag, so openlog runs per line; the lock keeps another thread from
  // switching the ident between openlog and syslog.
  openlog(tag, LOG_PID, LOG_USER);
  syslog(LOG_DEBUG, "%s", text);
  closelog();
  appendToFile(tag, text);
}

void logLine(const char* tag, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logLineV(tag, format, args);
  va_end(args);
}

void logFileLine(const char* tag, const char* format, ...) {
  // Unlike logDir(), this check never creates the state folder; appendToFile does that when it
  // asks logDir().
  if (!logDirEnabled()) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard lock(logMutex);
  appendToFile(tag, text);
}

}  // namespace tavrin
