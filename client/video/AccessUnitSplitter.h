#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/video/AccessUnit.h"
#include "client/video/NalParser.h"
#include "client/video/PictureBoundary.h"

namespace tavrin {

// Cuts an H.264 Annex B byte stream, fed in pieces of any size, into NAL
// units and groups them into access units.
//
//   stream:  [garbage] 00 00 00 01 | SPS | 00 00 01 | SEI | 00 00 00 01 | slice | ...
//   packet:  00 00 00 01 SPS  00 00 00 01 PPS  00 00 00 01 SEI  00 00 00 01 slice ...
//
// A NAL unit is complete once the next start code (or a 00 00 00 run) has
// arrived; 3-byte start codes are accepted and written as 4-byte ones; bytes
// before the first start code are dropped. SPS and PPS units are kept aside
// (the latest of each) and put in front of every packet. A picture's packet
// goes out when the first unit of the following picture arrives: a unit for
// which isNewPicture says so, or an access unit delimiter, which always
// begins an access unit (the capture server sends one after every picture,
// and after a non-reference picture isNewPicture alone would not see it).
//
// Cost is linear in the bytes received whatever the piece sizes: the search
// resumes where it stopped, and consumed bytes are dropped only once they make
// up half of the buffer.
//
// Memory is bounded against a broken or hostile stream: a NAL unit that grows
// past its limit without an end is dropped up to the next start code, and an
// access unit that grows past its limit is dropped up to the next picture.
// What follows is cut as usual.
class AccessUnitSplitter {
 public:
  struct Limits {
    // Far above any real picture at the sizes the phone sends.
    size_t nalUnit = size_t(16) << 20;
    size_t accessUnit = size_t(16) << 20;
  };
  // Units dropped for their size so far; each is one episode for the log.
  struct Overflows {
    uint64_t nalUnits = 0;
    uint64_t accessUnits = 0;
  };

  AccessUnitSplitter() : AccessUnitSplitter(Limits{}) {}
  explicit AccessUnitSplitter(Limits limits);
  AccessUnitSplitter(const AccessUnitSplitter&) = delete;
  AccessUnitSplitter& operator=(const AccessUnitSplitter&) = delete;

  void append(const uint8_t* data, size_t size);

  // Yields the next complete packet, or false when more bytes are needed.
  bool nextAccessUnit(AccessUnit& out);

  const NalParser& parser() const { return parser_; }
  const Overflows& overflows() const { return overflows_; }
  // Stream bytes held: received and not yet consumed, the access unit being
  // gathered and the packet handed out last.
  size_t heldBytes() const;

 private:
  // The unit being cut is incomplete: resume at `resume` with more bytes.
  bool needMoreBytes(size_t resume);
  bool handleNal(const uint8_t* payload, size_t size, AccessUnit& out);
  void buildPacket(AccessUnit& out);
  void compact();

  Limits limits_;
  Overflows overflows_;
  std::vector<uint8_t> input_;
  size_t consumed_ = 0;      // input_ before this is done with
  bool cutting_ = false;     // a start code was found, its unit not yet ended
  size_t payloadStart_ = 0;  // payload of the unit being cut
  size_t scanFrom_ = 0;      // where the current search resumes
  bool forbiddenEscape_ = false;  // seen so far in the unit being cut
  bool droppingNal_ = false;      // the unit being cut is past its limit

  NalParser parser_;
  PreviousSlice previous_;
  int32_t lastType_ = -1;  // type of the last unit added to an access unit

  std::vector<uint8_t> sps_;
  std::vector<uint8_t> pps_;
  // The access unit being gathered and the packet handed out last; both keep
  // free room at the front so SPS and PPS can be put before the units in place.
  std::vector<uint8_t> unit_;
  std::vector<uint8_t> packet_;
  size_t headroom_;
  bool unitStarted_ = false;
  bool unitHasSlice_ = false;
  bool droppingUnit_ = false;  // the picture being gathered is past its limit
};

}  // namespace tavrin
