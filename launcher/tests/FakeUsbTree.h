#pragma once

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace tavrin::test {

// A sysfs tree (ROOT/sys/bus/usb/devices) and a device-node tree
// (ROOT/dev/bus/usb) such as the kernel shows for attached USB devices, for
// the device console tool ($TAVRIN_SYSFS_ROOT, $TAVRIN_DEV_ROOT).
class FakeUsbTree {
 public:
  struct Interface {
    int number;
    int cls, subclass, protocol;
    std::string name;  // the interface string, "" for none
  };
  static Interface adb(int number = 1) { return {number, 0xff, 0x42, 0x01, "ADB Interface"}; }
  static Interface mtp(int number = 0) { return {number, 0x06, 0x01, 0x01, ""}; }

  FakeUsbTree();

  // Device `kernelName` ("1-2") with its interfaces ("1-2:1.N"); with
  // `withNode` its usbfs node dev/bus/usb/BBB/DDD exists.
  void addDevice(const std::string& kernelName, int bus, int dev, const std::string& vid, const std::string& pid,
                 const std::string& serial, const std::vector<Interface>& interfaces, bool withNode);
  // A root hub with its hub interface, which the tool leaves out.
  void addRootHub(int bus);

  std::string sysRoot() const { return dir_.path() + "/sys"; }
  std::string devRoot() const { return dir_.path() + "/dev"; }

 private:
  void attribute(const std::string& dir, const std::string& name, const std::string& value);
  TempDir dir_;
};

}  // namespace tavrin::test
