#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "phone/mirror/DumpsysDisplay.h"
#include "phone/mirror/EventSender.h"
#include "phone/mirror/MirrorOptions.h"
#include "phone/mirror/SocketServer.h"
#include "phone/mirror/VideoSize.h"

namespace tavrin::mirror {

// The recorder's arguments after its path.
std::vector<std::string> screenRecordArguments(VideoSize size, int32_t bitRate);

// Cuts the recorder's Annex B output into pictures. A picture ends where the
// next picture's first slice begins, or, for the last one, where the bytes
// read so far end while the pipe holds nothing more. Parameter sets are kept
// apart (they go in front of every picture); delimiters the recorder wrote
// are dropped, the framing adds its own.
class PictureCutter {
 public:
  void append(const uint8_t* data, size_t size);
  // The pictures complete now, each as 4-byte-start-code NAL units. With
  // `pipeEmpty`, a trailing picture that has its first slice is complete too.
  std::vector<std::vector<uint8_t>> take(bool pipeEmpty);

  const std::vector<uint8_t>& sps() const { return sps_; }
  const std::vector<uint8_t>& pps() const { return pps_; }
  size_t pending() const { return buffer_.size(); }

 private:
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
};

// Where the recorder lives: TAVRIN_SCREENRECORD overrides the phone's own.
std::string screenRecordPath();

// Serves the phone's screen recorder on `videoServer` until the client is
// gone: restarts the recorder with the turned size when the display turns
// (and sends the rotation message) and at once when it ends by itself.
void runScreenRecordSession(ISocketServer& videoServer, EventSender& events, const MirrorOptions& options,
                            bool delimiter);

}  // namespace tavrin::mirror
