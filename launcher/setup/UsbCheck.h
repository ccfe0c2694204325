#pragma once

namespace tavrin {

class AdbHelper;
class DriverProbe;

// Why a phone is (not) usable over USB, as a launcher result code:
// RESULT_OK, RESULT_MTP_ONLY, RESULT_NO_DEVICE, RESULT_DRIVER_NOT_RUNNING,
// RESULT_UNAUTHORIZED, RESULT_FAILED (adb works but lists no phone) or
// RESULT_ADB_SERVER_FAILED. Runs only the probes the answer needs, in order.
int checkUsb(const AdbHelper& adb, const DriverProbe& probe);
// With the device console tool of the host directory.
int checkUsb(const AdbHelper& adb);

}  // namespace tavrin
