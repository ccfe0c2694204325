#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The one place any part of the client posts a short text to show over the
// video for a while. Main thread only.
class MessageBoard {
 public:
  static constexpr size_t STORAGE = 824;  // bytes, terminator included

  // Ignored for a null text or while a sticky message is still running;
  // otherwise replaces the current message at once.
  void show(const char* text, uint32_t durationMs, bool sticky, uint32_t now);
  // show, timed by SDL's ticks.
  void post(const char* text, uint32_t durationMs, bool sticky);
  // The text to draw at `now`; empty once the time is up (then the board is cleared).
  const std::string& current(uint32_t now);

  // Takes the current message down, a sticky one too.
  void dismiss() { clear(); }
  bool running() const { return running_; }
  bool sticky() const { return sticky_; }

 private:
  void clear();

  std::string text_;
  uint32_t duration_ = 0;
  uint32_t start_ = 0;
  bool running_ = false;
  bool sticky_ = false;
};


}  // namespace tavrin
