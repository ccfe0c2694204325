/*
 * Builds a listing of USB devices and their interfaces from sysfs, named like the device console
 * tool names them. scanUsb reads the entry names under bus/usb/devices and sorts them. It skips
 * root hubs and interface names at the top level, and for each device emits one device entry
 * followed by every interface whose name is the device name plus a colon. deviceEntry fills a
 * DeviceInfo with the vendor/product pair, revision and usbfs node, and interfaceEntry reuses it,
 * so an interface's identifiers and node come from its parent. Unreadable attributes become empty
 * strings, which turn into zero hex fields or -1 decimals rather than errors.
 */
#include "UsbDevices.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tavrin {
namespace {

// Keeps only the first line, with trailing CR and spaces removed; a missing or unreadable file
// gives an empty string.
std::string readAttribute(const std::string& dir, const char* name) {
  std::ifstream in(dir + "/" + name);
  std::string value;
  std::getline(in, value);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
  return value;
}

// A sysfs hex attribute ("ff", "0440") as fixed-width upper-case hex.
std::string hexField(const std::string& dir, const char* name, int width) {
  // Empty or unparseable text reads as 0, so a missing attribute prints as zeros ("0000" at width
  // 4); "ff" at width 2 gives "FF", "440" at width 4 gives "0440", and a value wider than width is
  // printed in full.
  unsigned long value = strtoul(readAttribute(dir, name).c_str(), nullptr, 16);
  char text[16];
  snprintf(text, sizeof text, "%0*lX", width, value);
  return text;
}

// -1 marks a missing attribute; text atoi cannot parse gives 0, and callers only act on values
// above 0 or 1.
int decimalAttribute(const std::string& dir, const char* name) {
  std::string value = readAttribute(dir, name);
  return value.empty() ? -1 : atoi(value.c_str());
}

// Computed once per device by deviceEntry and passed to each of its interfaces.
struct DeviceInfo {
  std::string vidPid;  // VID_18D1&PID_4EE7
  std::string rev;
  std::string node;
};

UsbEntry deviceEntry(const std::string& dir, const std::string& kernelName, const std::string& devRoot,
                     DeviceInfo& info) {
  info.vidPid = "VID_" + hexField(dir, "idVendor", 4) + "&PID_" + hexField(dir, "idProduct", 4);
  info.rev = hexField(dir, "bcdDevice", 4);
  // A node is set only for positive numbers: bus 1, device 5 gives DEVROOT/bus/usb/001/005;
  // otherwise node stays empty.
  int bus = decimalAttribute(dir, "busnum"), dev = decimalAttribute(dir, "devnum");
  if (bus > 0 && dev > 0) {
    char node[64];
    snprintf(node, sizeof node, "/bus/usb/%03d/%03d", bus, dev);
    info.node = devRoot + node;
  }
  UsbEntry e;
  std::string serial = readAttribute(dir, "serial");
  // A serial holding a space, backslash or tab would break the backslash-separated instance id, so
  // the kernel name (such as 1-1) is used instead.
  bool serialUsable = !serial.empty() && serial.find_first_of(" \\\t") == std::string::npos;
  e.instanceId = "USB\\" + info.vidPid + "\\" + (serialUsable ? serial : kernelName);
  int interfaces = decimalAttribute(dir, "bNumInterfaces");
  e.name = readAttribute(dir, "product");
  // Without a product string, more than one interface selects the composite name.
  if (e.name.empty()) e.name = interfaces > 1 ? "USB Composite Device" : "USB Device";
  e.hardwareIds = {"USB\\" + info.vidPid + "&REV_" + info.rev, "USB\\" + info.vidPid};
  std::string cls = hexField(dir, "bDeviceClass", 2), sub = hexField(dir, "bDeviceSubClass", 2),
              prot = hexField(dir, "bDeviceProtocol", 2);
  e.compatibleIds = {"USB\\DevClass_" + cls + "&SubClass_" + sub + "&Prot_" + prot,
                     "USB\\DevClass_" + cls + "&SubClass_" + sub, "USB\\DevClass_" + cls};
  if (interfaces > 1) e.compatibleIds.push_back("USB\\COMPOSITE");
  e.node = info.node;
  return e;
}

UsbEntry interfaceEntry(const std::string& dir, const std::string& kernelName, const DeviceInfo& device) {
  UsbEntry e;
  std::string mi = "MI_" + hexField(dir, "bInterfaceNumber", 2);
  e.instanceId = "USB\\" + device.vidPid + "&" + mi + "\\" + kernelName;
  std::string cls = hexField(dir, "bInterfaceClass", 2), sub = hexField(dir, "bInterfaceSubClass", 2),
              prot = hexField(dir, "bInterfaceProtocol", 2);
  e.name = readAttribute(dir, "interface");
  // MTP is judged on the raw interface string, before the empty name is replaced by the default.
  bool mtp = (cls == "06" && sub == "01" && prot == "01") || e.name == "MTP";
  if (e.name.empty()) e.name = "USB Interface";
  e.hardwareIds = {"USB\\" + device.vidPid + "&REV_" + device.rev + "&" + mi, "USB\\" + device.vidPid + "&" + mi};
  if (mtp) e.compatibleIds.push_back("USB\\MS_COMP_MTP");
  e.compatibleIds.push_back("USB\\Class_" + cls + "&SubClass_" + sub + "&Prot_" + prot);
  e.compatibleIds.push_back("USB\\Class_" + cls + "&SubClass_" + sub);
  e.compatibleIds.push_back("USB\\Class_" + cls);
  e.node = device.node;
  return e;
}

}  // namespace

std::vector<UsbEntry> scanUsb(const std::string& sysRoot, const std::string& devRoot) {
  std::string base = sysRoot + "/bus/usb/devices";
  std::vector<std::string> names;
  if (DIR* dir = opendir(base.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(dir);
  }
  // "1-1" sorts before its interfaces "1-1:1.0", "1-1:1.1".
  std::sort(names.begin(), names.end());
  std::vector<UsbEntry> entries;
  for (const auto& name : names) {
    // Only devices start a group here; their interfaces are picked up by the inner loop.
    if (name.compare(0, 3, "usb") == 0 || name.find(':') != std::string::npos) continue;  // root hubs, interfaces
    DeviceInfo info;
    entries.push_back(deviceEntry(base + "/" + name, name, devRoot, info));
    for (const auto& child : names) {
      // A child must be the device name followed directly by ':', so 1-1:1.0 belongs to 1-1 but
      // 1-10:1.0 does not.
      if (child.size() <= name.size() || child.compare(0, name.size(), name) != 0 || child[name.size()] != ':')
        continue;
      entries.push_back(interfaceEntry(base + "/" + child, child, info));
    }
  }
  return entries;
}

// Keeps one backtrack point: after a mismatch following '*', the star retries one text character
// later. Pattern A*C on ABC: 'A' matches, '*' records resume=1, 'C' fails on 'B', resume becomes
// 2, and 'C' matches 'C'.
bool wildcardMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && same(pattern[p], text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool entryMatches(const UsbEntry& entry, const std::string& pattern) {
  // An '@' pattern is tried only on the instance id; the identifier lists are not consulted.
  if (!pattern.empty() && pattern[0] == '@') return wildcardMatch(pattern.substr(1), entry.instanceId);
  for (const auto& id : entry.hardwareIds)
    if (wildcardMatch(pattern, id)) return true;
  for (const auto& id : entry.compatibleIds)
    if (wildcardMatch(pattern, id)) return true;
  return false;
}

}  // namespace tavrin
