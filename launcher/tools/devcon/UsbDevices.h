#pragma once

#include <string>
#include <vector>

namespace tavrin {

// One attached USB device or one of its interfaces, named the way the device
// console tool names them:
//   device     USB\VID_18D1&PID_4EE7\SERIAL
//   interface  USB\VID_18D1&PID_4EE7&MI_01\1-1:1.1   (kernel name after the last '\')
struct UsbEntry {
  std::string instanceId;
  std::string name;
  std::vector<std::string> hardwareIds;
  std::vector<std::string> compatibleIds;
  std::string node;  // the device's usbfs node, DEVROOT/bus/usb/BBB/DDD; empty when unknown
};

// Reads SYSROOT/bus/usb/devices: every device except root hubs, each followed
// by its interfaces. A missing folder (no USB bus) gives an empty list.
//   adb interface: class ff, subclass 42, protocol 01 (compatible id ...&SubClass_42&...)
//   MTP interface: class 06, subclass 01, protocol 01, or named "MTP";
//                  it also carries the compatible id USB\MS_COMP_MTP
std::vector<UsbEntry> scanUsb(const std::string& sysRoot, const std::string& devRoot);

// Case-insensitive match where '*' stands for any run of characters.
bool wildcardMatch(const std::string& pattern, const std::string& text);

// A pattern starting with '@' is matched against the instance identifier,
// any other against the hardware and compatible identifiers.
bool entryMatches(const UsbEntry& entry, const std::string& pattern);

}  // namespace tavrin
