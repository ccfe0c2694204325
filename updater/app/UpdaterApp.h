#pragma once

namespace tavrin {

// The whole run of TavrinUpdate: fetch and read the update list, decide, ask,
// close the running product, then download and install every item. The
// program's exit code is 0 whatever happened; the return value is the
// dialog's quit code (0 when the run ended before any window).
int runUpdater();

}  // namespace tavrin
