#pragma once

#include <string>

namespace tavrin {

// A message box with an OK button and no owner window, as a program without
// a window of its own shows one. Without a display the text goes to standard
// error as "caption: text".
void showMessageBox(const std::string& caption, const std::string& text);

}  // namespace tavrin
