#pragma once

#include <string>

struct SDL_Window;

namespace tavrin {

enum class MessageIcon { Error, Warning, Information };

// A message box over `owner` (or alone). Without a display the text goes to
// standard error as "caption: text".
void showMessage(const std::string& caption, const std::string& text, MessageIcon icon,
                 SDL_Window* owner = nullptr);

// A Yes/No question, Yes the Return-key default. TAVRIN_ASSUME_YES=1 answers
// Yes at once without a box; without a display the question goes to
// standard error and the answer is No.
bool askYesNo(const std::string& caption, const std::string& text, MessageIcon icon, SDL_Window* owner = nullptr);

}  // namespace tavrin
