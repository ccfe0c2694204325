#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "phone/mirror/tests/H264TestDecoder.h"

namespace tavrin::mirror::test {

// The client side of the capture server on the fixed phone ports: the video
// connection first, then the event channel. Everything that arrives is kept;
// the video also goes through a decoder.
class CaptureViewer {
 public:
  using Bytes = std::vector<uint8_t>;
  CaptureViewer() = default;
  ~CaptureViewer();
  CaptureViewer(const CaptureViewer&) = delete;
  CaptureViewer& operator=(const CaptureViewer&) = delete;

  // `wait`: how long the server may take to listen on each port.
  bool connect(std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Reads both connections until `done` holds or the time is up; false on
  // time-out, done() once the video connection ends.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void pumpFor(std::chrono::milliseconds duration) { pumpUntil([] { return false; }, duration); }
  void close();
  // Access unit delimiter trailers in the video so far.
  size_t delimiters() const;

  Bytes video, events;
  H264TestDecoder decoder;

 private:
  int video_ = -1;
  int events_ = -1;
};

}  // namespace tavrin::mirror::test
