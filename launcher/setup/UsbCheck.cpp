#include "launcher/setup/UsbCheck.h"

#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/DriverProbe.h"
#include "launcher/setup/ResultCodes.h"

namespace tavrin {

int checkUsb(const AdbHelper& adb, const DriverProbe& probe) {
  if (adb.hasToolDevice()) return RESULT_OK;
  int base = probe.hasMtpDevice() ? RESULT_MTP_ONLY : RESULT_NO_DEVICE;
  if (!probe.hasAdbInterface()) return base;
  if (!probe.isAdbDriverRunning()) return RESULT_DRIVER_NOT_RUNNING;
  if (adb.isUnauthorized()) return RESULT_UNAUTHORIZED;
  if (!adb.daemonFailedToStart() && adb.hostServicesKnown()) return RESULT_FAILED;
  return RESULT_ADB_SERVER_FAILED;
}

int checkUsb(const AdbHelper& adb) { return checkUsb(adb, DriverProbe()); }

}  // namespace tavrin
