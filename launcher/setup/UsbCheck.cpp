#include "launcher/setup/UsbCheck.h"

#include <string>
#include <vector>

#include "launcher/setup/AdbHelper.h"
#include "launcher/setup/DriverProbe.h"
#include "launcher/setup/ResultCodes.h"

namespace tavrin {

int checkUsb(const AdbHelper& adb, const DriverProbe& probe) {
  std::vector<std::string> serials;
  const bool listed = adb.listToolDevices(serials);
  if (listed && !serials.empty()) return RESULT_OK;
  // A listing that failed while some other program holds the server's port:
  // adb cannot work until that program frees it, whatever is plugged in. A
  // working listing through such a program (a forwarder) is left to the
  // checks below.
  if (!listed && !adb.otherPortHolder().empty()) return RESULT_ADB_SERVER_FAILED;
  int base = probe.hasMtpDevice() ? RESULT_MTP_ONLY : RESULT_NO_DEVICE;
  if (!probe.hasAdbInterface()) return base;
  if (!probe.isAdbDriverRunning()) return RESULT_DRIVER_NOT_RUNNING;
  if (adb.isUnauthorized()) return RESULT_UNAUTHORIZED;
  if (!adb.daemonFailedToStart() && adb.hostServicesKnown()) return RESULT_FAILED;
  return RESULT_ADB_SERVER_FAILED;
}

int checkUsb(const AdbHelper& adb) { return checkUsb(adb, DriverProbe()); }

}  // namespace tavrin
