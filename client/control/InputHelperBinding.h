#pragma once

#include <cstdint>

#include "inputhelper/InputHelperApi.h"

namespace tavrin {

// The process's one binding to the input helper library: the library is
// loaded from the program directory (or taken when already loaded) and is
// never unloaded, because device objects it made may outlive any holder.
// The binding keeps exactly one device reference, on the binding thread (the
// main thread; every call below runs there).

// Loads the library and makes a manager. CO_E_DLLNOTFOUND without the
// library, E_FAIL without its DllCreateObject export, E_POINTER without
// manager, else the export's result; *manager is set only on S_OK.
HRESULT createInputHelperManager(IADBManager** manager);

// Opens the phone: connected straight to the input daemon at host:port when
// both are given, else the first phone of the local adb server. True when
// bound (also when bound already).
bool bindInputHelper(const char* host, int32_t port);
// Releases the binding's device reference; nothing when not bound.
void unbindInputHelper();
// The bound device, borrowed; empty when not bound.
IADBDevice* boundInputHelperDevice();

}  // namespace tavrin
