#include "launcher/module/ArrivalSource.h"

#include <fcntl.h>
#include <libudev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/UniqueFd.h"

namespace tavrin {
namespace {

class UdevArrivalSource : public ArrivalSource {
 public:
  UdevArrivalSource() {
    udev_ = udev_new();
    if (!udev_) return;
    // Events as udev re-announces them after its rules ran, so the device
    // node exists with its permissions when the checks look at it.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_) return;
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
  }
  ~UdevArrivalSource() override {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }
  int descriptor() const override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }
  int takeArrivals() override {
    int arrivals = 0;
    if (!monitor_) return 0;
    // The monitor's socket is non-blocking: read until it is empty.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
      const char* action = udev_device_get_action(device);
      if (action && std::strcmp(action, "add") == 0) ++arrivals;
      udev_device_unref(device);
    }
    return arrivals;
  }

 private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
};

class FifoArrivalSource : public ArrivalSource {
 public:
  // Opened for reading and writing, so the FIFO never reports end of file
  // when a writer goes away and opening does not wait for one.
  explicit FifoArrivalSource(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  int descriptor() const override { return fd_.get(); }
  int takeArrivals() override {
    int arrivals = 0;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(fd_.get(), buffer, sizeof buffer)) > 0)
      for (ssize_t i = 0; i < n; ++i) arrivals += buffer[i] == 'a';
    return arrivals;
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<ArrivalSource> makeUdevArrivalSource() { return std::make_unique<UdevArrivalSource>(); }

std::unique_ptr<ArrivalSource> makeFifoArrivalSource(const std::string& path) {
  return std::make_unique<FifoArrivalSource>(path);
}

std::unique_ptr<ArrivalSource> makeArrivalSource() {
  if (const char* fifo = std::getenv("TAVRIN_ARRIVAL_FIFO"); fifo && *fifo) return makeFifoArrivalSource(fifo);
  return makeUdevArrivalSource();
}

}  // namespace tavrin
