#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// What the engine and the install stage tell the dialog, as records in the
// dialog's queue. The codes are those the dialog has always used.
enum DialogMessageCode {
  WM_DOWNLOAD_PROGRESS = 3024,  // lParam: percent
  WM_DOWNLOAD_STARTED = 3025,  // text: item name
  WM_DOWNLOAD_FINISHED = 3026,  // wParam: 1 when no job is left, 0 when the next one starts
  WM_CRC_FAILED = 3027,  // text: the refused file
  WM_UPDATE_QUIT = 3028,
};

struct DialogMessage {
  int code = 0;
  intptr_t wParam = 0;
  intptr_t lParam = 0;
  std::string text;
};

}  // namespace tavrin
