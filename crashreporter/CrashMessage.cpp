/*
 * Shows the translated crash message, with the dump's path filled in, as an error message box.
 */
#include "crashreporter/CrashMessage.h"

#include "platform/messagebox/MessageBox.h"

namespace tavrin {

void showCrashMessage(const std::string& dumpPath) {
  showMessageBox(tr(CRASH_TITLE), tr(CRASH_TEXT, "path", dumpPath), MessageIcon::Error);
}

}  // namespace tavrin
