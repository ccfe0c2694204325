/*
 * Loads the input helper library, makes a manager through its DllCreateObject export and opens one
 * phone device with it. The device is kept in a thread-local slot, and a process-wide flag records
 * that it is bound. bindInputHelper goes through createInputHelperManager. unbindInputHelper and
 * releaseSlot drop the kept reference. boundInputHelperDevice hands out the slot only while the
 * flag is set.
 */
#include "client/control/InputHelperBinding.h"

#include <dlfcn.h>

#include <string>

#include "common/ProgramPath.h"

namespace tavrin {

namespace {

bool bound = false;
// The binding's own device reference, on the thread that bound it.
thread_local IADBDevice* slot = nullptr;

void* loadLibrary() {
  const std::string path = programPath(INPUT_HELPER_LIBRARY);
  if (path.empty()) return nullptr;
  // RTLD_NOLOAD yields a handle only when the library is already mapped, so an already loaded copy
  // is reused instead of loading again.
  if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) return module;
  // Deliberately never closed: it stays until the process ends.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Releases and clears only when both a device is held and the flag is set; otherwise it does
// nothing.
void releaseSlot() {
  if (slot && bound) {
    slot->Release();
    slot = nullptr;
    bound = false;
  }
}

}  // namespace

HRESULT createInputHelperManager(IADBManager** manager) {
  if (!manager) return E_POINTER;
  *manager = nullptr;
  void* module = loadLibrary();
  if (!module) return CO_E_DLLNOTFOUND;
  auto create = reinterpret_cast<DllCreateObjectFn>(dlsym(module, "DllCreateObject"));
  if (!create) return E_FAIL;
  void* object = nullptr;
  HRESULT hr = create(&IID_IADBManager, &object, 0);
  if (hr != S_OK) {
    // A factory that fails but still wrote an object has that object released, so nothing leaks on
    // the error path.
    if (object) static_cast<IADBManager*>(object)->Release();
    return hr;
  }
  if (!object) return E_POINTER;
  *manager = static_cast<IADBManager*>(object);
  return S_OK;
}

bool bindInputHelper(const char* host, int32_t port) {
  if (bound) return true;
  IADBManager* manager = nullptr;
  if (createInputHelperManager(&manager) == S_OK) {
    IADBDevice* device = nullptr;
    // A null or empty host, or a port of 0 or less, falls back to OpenDevice(0).
    const HRESULT hr = (host && *host && port > 0) ? manager->ConnectDevice(host, port, &device)
                                                    : manager->OpenDevice(0, &device);
    if (hr == S_OK && device) {
      // The binding's reference; the one the manager handed out is dropped.
      device->AddRef();
      slot = device;
      bound = true;
      device->Release();
      manager->Release();
      return true;
    }
    if (device) device->Release();
    manager->Release();
  }
  releaseSlot();
  return false;
}

void unbindInputHelper() { releaseSlot(); }

IADBDevice* boundInputHelperDevice() { return bound ? slot : nullptr; }

}  // namespace tavrin
