/*
 * Fills a temporary directory with files shaped like the kernel's USB sysfs attributes and usbfs
 * device nodes, where each attribute is a file holding its value followed by a newline. A device
 * gets a directory under sys/bus/usb/devices plus one directory per interface, and its node file
 * is created only on request. A root hub gets a directory of its own plus a hub-class interface.
 */
#include "FakeUsbTree.h"

#include <cstdio>
#include <filesystem>

namespace tavrin::test {
namespace {

// Zero-padded lower-case hex of at least `width` digits: hex(255, 2) gives "ff" and hex(6, 2)
// gives "06".
std::string hex(int value, int width) {
  char text[16];
  snprintf(text, sizeof text, "%0*x", width, value);
  return text;
}

}  // namespace

FakeUsbTree::FakeUsbTree() {
  std::filesystem::create_directories(sysRoot() + "/bus/usb/devices");
  std::filesystem::create_directories(devRoot() + "/bus/usb");
}

void FakeUsbTree::attribute(const std::string& dir, const std::string& name, const std::string& value) {
  writeFile(dir + "/" + name, value + "\n");
}

void FakeUsbTree::addDevice(const std::string& kernelName, int bus, int dev, const std::string& vid,
                            const std::string& pid, const std::string& serial,
                            const std::vector<Interface>& interfaces, bool withNode) {
  std::string dir = sysRoot() + "/bus/usb/devices/" + kernelName;
  std::filesystem::create_directories(dir);
  attribute(dir, "idVendor", vid);
  attribute(dir, "idProduct", pid);
  attribute(dir, "bcdDevice", "0440");
  attribute(dir, "busnum", std::to_string(bus));
  attribute(dir, "devnum", std::to_string(dev));
  attribute(dir, "bDeviceClass", "00");
  attribute(dir, "bDeviceSubClass", "00");
  attribute(dir, "bDeviceProtocol", "00");
  // Written with a leading space, so two interfaces give " 2".
  attribute(dir, "bNumInterfaces", " " + std::to_string(interfaces.size()));
  attribute(dir, "product", "Phone");
  if (!serial.empty()) attribute(dir, "serial", serial);
  for (const auto& i : interfaces) {
    // Interface directories are named KERNELNAME:1.N, so interface 0 of "1-2" is "1-2:1.0".
    std::string idir = sysRoot() + "/bus/usb/devices/" + kernelName + ":1." + std::to_string(i.number);
    std::filesystem::create_directories(idir);
    attribute(idir, "bInterfaceNumber", hex(i.number, 2));
    attribute(idir, "bInterfaceClass", hex(i.cls, 2));
    attribute(idir, "bInterfaceSubClass", hex(i.subclass, 2));
    attribute(idir, "bInterfaceProtocol", hex(i.protocol, 2));
    if (!i.name.empty()) attribute(idir, "interface", i.name);
  }
  if (withNode) {
    char node[64];
    // Bus and device numbers are padded to three digits: bus 1, device 4 gives
    // dev/bus/usb/001/004, created as an empty file.
    snprintf(node, sizeof node, "/bus/usb/%03d/%03d", bus, dev);
    std::filesystem::create_directories(std::filesystem::path(devRoot() + node).parent_path());
    writeFile(devRoot() + node, "");
  }
}

void FakeUsbTree::addRootHub(int bus) {
  std::string name = "usb" + std::to_string(bus);
  std::string dir = sysRoot() + "/bus/usb/devices/" + name;
  std::filesystem::create_directories(dir);
  attribute(dir, "idVendor", "1d6b");
  attribute(dir, "idProduct", "0002");
  attribute(dir, "busnum", std::to_string(bus));
  attribute(dir, "devnum", "1");
  // The hub's interface directory is "B-0:1.0" with class 09, the hub class.
  std::string idir = sysRoot() + "/bus/usb/devices/" + std::to_string(bus) + "-0:1.0";
  std::filesystem::create_directories(idir);
  attribute(idir, "bInterfaceClass", "09");
}

}  // namespace tavrin::test
