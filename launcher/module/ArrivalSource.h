#pragma once

// Where USB arrivals come from. The listener polls descriptor() together with
// its own wake-up descriptor and, when it is readable, asks takeArrivals()
// how many devices were added since the last call (removals count nothing).

#include <memory>
#include <string>

namespace tavrin {

class ArrivalSource {
 public:
  virtual ~ArrivalSource() = default;
  // -1 when the source could not be opened.
  virtual int descriptor() const = 0;
  virtual int takeArrivals() = 0;
};

// libudev's monitor: subsystem "usb", device type "usb_device", action "add".
std::unique_ptr<ArrivalSource> makeUdevArrivalSource();

// A FIFO at `path`: each byte 'a' written to it is one arrival, any other
// byte an event that is no arrival. Tests announce arrivals through it.
std::unique_ptr<ArrivalSource> makeFifoArrivalSource(const std::string& path);

// $TAVRIN_ARRIVAL_FIFO when set, else libudev.
std::unique_ptr<ArrivalSource> makeArrivalSource();

}  // namespace tavrin
