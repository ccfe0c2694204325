// Asks one question through the message box and prints where the box sits,
// then the answer:
//   messagebox_probe CAPTION TEXT yesno|ok
//   -> "placed WX WY WW WH TX TY TW TH BX BY BW BH..." once drawn
//   -> "answer yes" / "answer no" (yesno), "closed" (ok)
#include <cstdio>
#include <cstring>

#include "common/Text.h"
#include "platform/messagebox/MessageBox.h"

namespace {

void placed(const tavrin::MessageBoxPlacement& p) {
  std::printf("placed %d %d %d %d %d %d %d %d", p.window.x, p.window.y, p.window.w, p.window.h, p.text.x, p.text.y,
              p.text.w, p.text.h);
  for (const auto& b : p.buttons) std::printf(" %d %d %d %d", b.x, b.y, b.w, b.h);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  tavrin::initTexts();
  tavrin::setMessageBoxObserver(placed);
  if (std::strcmp(argv[3], "yesno") == 0) {
    const bool yes = tavrin::askYesNo(argv[1], argv[2], tavrin::MessageIcon::Information);
    std::printf("answer %s\n", yes ? "yes" : "no");
  } else {
    tavrin::showMessageBox(argv[1], argv[2], tavrin::MessageIcon::Error);
    std::printf("closed\n");
  }
  return 0;
}
