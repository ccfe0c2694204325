/*
 * Turns the engine's messages and a seconds clock into what the dialog shows, with no drawing:
 * texts, bar position, visibility, the stall timer and the quit code. Each message is fed to
 * handle(), tick() is polled, and stallAnswered() settles the question that tick() raised.
 */
#include "updater/dialog/DialogModel.h"

#include <cstdarg>
#include <cstdio>

#include "updater/base/Strings.h"

namespace tavrin {

// A first vsnprintf with a null buffer measures the text, then a second writes into a string of
// exactly that length. The copy is needed because the first pass uses up args. A negative count
// from a bad format gives an empty string.
std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out(n > 0 ? size_t(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

DialogModel::DialogModel(int64_t now) : statusText_(tr(STR_QUEUED)), lastProgress_(now) {}

void DialogModel::handle(const DialogMessage& m, int64_t now) {
  switch (m.code) {
    case WM_DOWNLOAD_STARTED:
      statusPrefix_ = statusText_ = tr(STR_DOWNLOADING_PACKAGE);
      // The bar starts over for each package.
      progress_ = 0;
      titleText_ = formatText(tr(STR_DOWNLOADING_NAME), m.text.c_str());
      break;
    case WM_DOWNLOAD_PROGRESS:
      lastProgress_ = now;
      progress_ = int(m.lParam);
      statusText_ = statusPrefix_ + formatText(tr(STR_PERCENT_SUFFIX), int(m.lParam));
      break;
    case WM_DOWNLOAD_FINISHED:
      if (m.wParam == 1) {
        timerRunning_ = false;
        visible_ = false;
      }
      statusText_ = tr(STR_DOWNLOAD_COMPLETE);
      break;
    case WM_UPDATE_QUIT:
      quitCode_ = QUIT_DONE;
      break;
    default:
      break;
  }
}

void DialogModel::startStallTimer(int64_t now) {
  timerRunning_ = true;
  nextTick_ = now + STALL_PERIOD;
}

// Fires at most once a period. Started at 100, ticks before 160 return false and the tick at 160
// moves the next one to 220. The question comes only if the last progress was before 100, and it
// stops the timer even when no job runs.
bool DialogModel::tick(int64_t now, bool jobRunning) {
  if (!timerRunning_ || now < nextTick_) return false;
  nextTick_ = now + STALL_PERIOD;
  if (now - lastProgress_ <= STALL_PERIOD) return false;
  timerRunning_ = false;
  return jobRunning;
}

// A Yes counts as fresh progress, so the next question comes no sooner than a full period later.
void DialogModel::stallAnswered(bool keepGoing, int64_t now) {
  if (keepGoing) {
    lastProgress_ = now;
    startStallTimer(now);
  } else {
    quitCode_ = QUIT_CANCELLED;
  }
}

}  // namespace tavrin
