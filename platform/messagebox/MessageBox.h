#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/messagebox/MessageBoxLayout.h"

struct SDL_Window;

namespace tavrin {

enum class MessageIcon { None, Error, Warning, Information };

// Runs a message box of our own, drawn with SDL_ttf and the shipped font so
// that any text (Chinese included) can be read: the caption, the wrapped
// text, and the buttons, centred on the screen, answered by mouse or keys.
// nullopt when no box can be shown (no display, no font): the caller then
// tells the user some other way.
std::optional<int> runMessageBox(const std::string& caption, const std::string& text, MessageIcon icon,
                                 const std::vector<MessageButton>& buttons, SDL_Window* owner = nullptr);

// A box with an OK button, as a program without a window of its own shows
// one. Without a display the text goes to standard error as "caption: text".
void showMessageBox(const std::string& caption, const std::string& text, MessageIcon icon = MessageIcon::Information,
                    SDL_Window* owner = nullptr);

// A Yes/No question, Yes the Return-key default, No on Escape.
// TAVRIN_ASSUME_YES=1 answers Yes at once without a box; without a display
// the question goes to standard error and the answer is No.
bool askYesNo(const std::string& caption, const std::string& text, MessageIcon icon, SDL_Window* owner = nullptr);

// For tests and tools: where the box that is showing sits on the screen, in
// screen pixels, reported once it is first drawn.
struct MessageBoxPlacement {
  BoxRect window;
  BoxRect text;
  std::vector<BoxRect> buttons;
};
void setMessageBoxObserver(void (*observer)(const MessageBoxPlacement&));

}  // namespace tavrin
