// libFuzzer target: arbitrary bytes as a video stream through the splitter
// and the NAL parser (no decoder). The first byte picks small limits, so the
// paths that drop oversized units are reached with short inputs; the second
// picks a read size. The same bytes are also fed in one piece: the packets must not
// depend on how the stream was cut, and memory must stay within the limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/video/AccessUnitSplitter.h"

using namespace tavrin;

namespace {

struct Outcome {
  std::vector<std::vector<uint8_t>> packets;
  AccessUnitSplitter::Overflows overflows;
};

void check(bool ok) {
  if (!ok) std::abort();
}

Outcome split(const uint8_t* data, size_t size, size_t readSize, const AccessUnitSplitter::Limits& limits) {
  Outcome outcome;
  AccessUnitSplitter splitter(limits);
  AccessUnit unit;
  const size_t step = readSize ? readSize : (size ? size : 1);
  // Parameter sets and the start codes the splitter writes come on top.
  const size_t packetBound = limits.accessUnit + 2 * (limits.nalUnit + 4);
  // Input not yet consumed, the access unit and the last packet, each
  // with room in front for the parameter sets.
  const size_t heldBound = 2 * limits.accessUnit + 9 * (limits.nalUnit + 4) + 2 * step + 1024;
  for (size_t at = 0; at < size; at += step) {
    splitter.append(data + at, std::min(step, size - at));
    while (splitter.nextAccessUnit(unit)) {
      check(unit.size >= 5 && unit.size <= packetBound);
      check(unit.data[0] == 0 && unit.data[1] == 0 && unit.data[2] == 0 && unit.data[3] == 1);
      outcome.packets.emplace_back(unit.data, unit.data + unit.size);
    }
    check(splitter.heldBytes() <= heldBound);
  }
  outcome.overflows = splitter.overflows();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t limitBits = data[0], readBits = data[1];
  data += 2;
  size -= 2;
  AccessUnitSplitter::Limits limits;
  if (limitBits & 0x80) {
    limits.nalUnit = 16 + (limitBits & 0x0F) * 37;
    limits.accessUnit = 16 + ((limitBits >> 4) & 0x07) * 101;
  }
  static const size_t READ_SIZES[] = {1, 2, 3, 5, 7, 64, 4096, 0};
  const size_t readSize = READ_SIZES[readBits & 0x07];
  Outcome pieces = split(data, size, readSize, limits);
  Outcome whole = split(data, size, 0, limits);
  check(pieces.packets == whole.packets);
  check(pieces.overflows.nalUnits == whole.overflows.nalUnits);
  check(pieces.overflows.accessUnits == whole.overflows.accessUnits);
  return 0;
}
