#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "updater/base/Messages.h"

namespace tavrin {

// What the progress dialog shows and when it ends, apart from drawing: the
// texts, the bar's position, visibility, the stall timer and the quit code.
// Times are whole seconds of a steady clock.
class DialogModel {
 public:
  static constexpr int64_t STALL_PERIOD = 60;
  // Quit codes: the last package started, or the Cancel button (control 1);
  // the close box, Escape or a No to the stall question.
  static constexpr int QUIT_DONE = 1;
  static constexpr int QUIT_CANCELLED = 2;

  explicit DialogModel(int64_t now);

  // The engine's and install stage's messages (WM_CRC_FAILED is the
  // shell's: it only shows a message box).
  void handle(const DialogMessage& message, int64_t now);
  // The close box.
  void close() { quitCode_ = QUIT_CANCELLED; }
  // The Cancel button, which works while something is left to cancel.
  void cancelPressed() { quitCode_ = QUIT_DONE; }

  void startStallTimer(int64_t now);
  bool stallTimerRunning() const { return timerRunning_; }
  // Called often; true when the stall question must be asked now (the timer
  // fired, no progress for more than a period, and a job is running).
  bool tick(int64_t now, bool jobRunning);
  // Yes: wait another period. No: the run ends.
  void stallAnswered(bool keepGoing, int64_t now);

  const std::string& titleText() const { return titleText_; }
  const std::string& statusText() const { return statusText_; }
  int progress() const { return progress_; }
  bool visible() const { return visible_; }
  void setVisible(bool visible) { visible_ = visible; }
  std::optional<int> quitCode() const { return quitCode_; }
  int64_t lastProgress() const { return lastProgress_; }

 private:
  std::string statusPrefix_;
  std::string statusText_;
  std::string titleText_;
  int progress_ = 0;
  bool visible_ = false;
  bool timerRunning_ = false;
  int64_t nextTick_ = 0;
  int64_t lastProgress_ = 0;
  std::optional<int> quitCode_;
};

// printf-style formatting into a string.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tavrin
