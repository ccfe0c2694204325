/*
 * Shows message boxes and Yes/No questions through SDL's own boxes, and writes "caption: text" to
 * standard error when a box cannot be shown.
 */
#include "updater/dialog/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavrin {

namespace {

// Information, and any value outside the enum, gives the information box.
Uint32 flags(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Error: return SDL_MESSAGEBOX_ERROR;
    case MessageIcon::Warning: return SDL_MESSAGEBOX_WARNING;
    case MessageIcon::Information: break;
  }
  return SDL_MESSAGEBOX_INFORMATION;
}

void toStderr(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
}

bool assumeYes() {
  const char* value = std::getenv("TAVRIN_ASSUME_YES");
  return value && std::strcmp(value, "1") == 0;
}

}  // namespace

void showMessage(const std::string& caption, const std::string& text, MessageIcon icon, SDL_Window* owner) {
  if (SDL_ShowSimpleMessageBox(flags(icon), caption.c_str(), text.c_str(), owner) != 0) toStderr(caption, text);
}

// The environment variable must be exactly "1" to answer Yes before any box appears. A box that
// fails echoes the question and answers No, so without a display a stall question ends the run.
bool askYesNo(const std::string& caption, const std::string& text, MessageIcon icon, SDL_Window* owner) {
  if (assumeYes()) return true;
  enum { NO = 0, YES = 1 };
  // The ids are what SDL writes into answer: Escape picks No and Return picks Yes.
  const SDL_MessageBoxButtonData buttons[] = {
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, NO, "否(N)"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, YES, "是(Y)"},
  };
  SDL_MessageBoxData box{};
  box.flags = flags(icon);
  box.window = owner;
  box.title = caption.c_str();
  box.message = text.c_str();
  box.numbuttons = SDL_arraysize(buttons);
  box.buttons = buttons;
  int answer = NO;
  if (SDL_ShowMessageBox(&box, &answer) != 0) {
    toStderr(caption, text);
    return false;
  }
  return answer == YES;
}

}  // namespace tavrin
