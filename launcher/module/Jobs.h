#pragma once

// What the add-on's asynchronous jobs do on a worker thread. Each one turns
// every failure into a launcher result code (or an empty text) and touches no
// script object.

#include <string>

namespace tavrin {

enum JobMode : int { MODE_USB = 0, MODE_WIFI = 1 };

// "usb" -> MODE_USB, "wifi" -> MODE_WIFI (exact, case-sensitive); false for
// anything else.
bool parseJobMode(const std::string& text, int* mode);

// The USB check with the process-wide adb helper, or the Wi-Fi check.
int checkEnvironment(int mode);
// Launch parameters cleared, then the preparation of the mode; over USB the
// check first, with the adb server repaired when it is the server that fails.
int prepareLaunch(int mode);
// Starts the client and waits for its end; after a session that ended badly,
// the mode's check five times, 100 ms apart, and the last code.
int launchClient(int mode);
int installApp();
int openApp();
int installUsbDriver();
// Wi-Fi access of the USB phone on and off.
int enableWifi();
int disableWifi();
std::string findPhoneAddress();

}  // namespace tavrin
