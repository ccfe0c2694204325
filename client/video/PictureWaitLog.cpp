/*
 * Appends one line per shown picture to a file in the directory named by the environment. The file
 * is opened once and closed on destruction; add does nothing when no file was opened.
 */
#include "client/video/PictureWaitLog.h"

#include <cstdlib>

namespace tavrin {

PictureWaitLog::PictureWaitLog(const std::string& fileName) {
  const char* dir = std::getenv("TAVRIN_LOG_DIR");
  if (!dir || !*dir) return;
  // Opened in append mode; the "e" flag asks glibc for close-on-exec.
  file_ = std::fopen((std::string(dir) + "/" + fileName).c_str(), "ae");
}

PictureWaitLog::~PictureWaitLog() {
  if (file_) std::fclose(file_);
}

void PictureWaitLog::add(Clock::time_point shownAt, Clock::duration waited) {
  if (!file_) return;
  using namespace std::chrono;
  // Both counts are truncated by duration_cast.
  std::fprintf(file_, "%lld %lld\n", static_cast<long long>(duration_cast<milliseconds>(shownAt.time_since_epoch()).count()),
               static_cast<long long>(duration_cast<microseconds>(waited).count()));
  // Readers follow the file while the session runs.
  std::fflush(file_);
}

}  // namespace tavrin
