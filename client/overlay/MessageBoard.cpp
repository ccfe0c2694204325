/*
 * Holds a single text with its start tick, duration and sticky flag. show replaces it unless a
 * sticky one is still inside its time, current clears it once the time is up, and post stamps a
 * message with SDL's millisecond ticks.
 */
#include "client/overlay/MessageBoard.h"

#include <SDL.h>

#include "common/Utf8.h"

namespace tavrin {

void MessageBoard::show(const char* text, uint32_t durationMs, bool sticky, uint32_t now) {
  if (!text) return;
  // Unsigned subtraction keeps the elapsed time right across a wrap of the tick counter.
  if (sticky_ && running_ && now - start_ < duration_) return;
  sticky_ = sticky;
  start_ = now;
  running_ = true;
  text_ = cutUtf8(text, STORAGE - 1);
  duration_ = durationMs;
}

const std::string& MessageBoard::current(uint32_t now) {
  if (text_.empty()) return text_;
  // A board that is not running counts no time, and a duration of 0 clears the text at the first
  // call of current.
  uint32_t elapsed = running_ ? now - start_ : 0;
  if (elapsed >= duration_) clear();
  return text_;
}

void MessageBoard::clear() {
  text_.clear();
  running_ = false;
  start_ = 0;
  sticky_ = false;
}

void MessageBoard::post(const char* text, uint32_t durationMs, bool sticky) {
  show(text, durationMs, sticky, SDL_GetTicks());
}

}  // namespace tavrin
