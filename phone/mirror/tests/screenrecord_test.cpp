// Cutting the screen recorder's output into pictures and reading dumpsys.
#include <gtest/gtest.h>

#include "phone/mirror/ScreenRecordSession.h"

namespace tavrin::mirror {
namespace {

using Bytes = std::vector<uint8_t>;

// NAL units of a recorder stream, by header byte; slices carry their
// first_mb_in_slice bit: 0x88 starts a picture, 0x08 continues one.
const Bytes SPS = {0x67, 0x42, 0xC0, 0x1E};
// Only the first bytes matter to the cutter; the rest are payload that lets the expectations tell
// units apart, as P1 and P2 differ only there.
const Bytes PPS = {0x68, 0xCE, 0x3C, 0x80};
const Bytes SEI = {0x06, 0x05, 0x01, 0x80};
const Bytes AUD = {0x09, 0xF0};
// IDR and IDR_PART2 make up one picture, because the second slice's bit marks it as a
// continuation.
const Bytes IDR = {0x65, 0x88, 0x84, 0x21};
const Bytes IDR_PART2 = {0x65, 0x08, 0x11, 0x22};
const Bytes P1 = {0x41, 0x9A, 0x02, 0x03};
const Bytes P2 = {0x41, 0x9A, 0x04, 0x05};

// Frames each unit with a four-byte start code 00 00 00 01, or 00 00 01 when shortCodes is set. So
// stream({AUD}) is 6 bytes, or 5 with short codes.
Bytes stream(std::initializer_list<Bytes> units, bool shortCodes = false) {
  Bytes out;
  for (const Bytes& u : units) {
    if (!shortCodes) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

// Each case makes one append and one take. Parameter sets and access unit delimiters never show up
// in the pictures, while an SEI goes with the picture that follows it.
TEST(PictureCutter, CutsAtEachPictureAndKeepsParameterSetsApart) {
  struct Case {
    const char* name;
    Bytes input;
    // With true, the last open picture is given out; with false, it is held back because more
    // slices of it may still arrive.
    bool pipeEmpty;
    std::vector<Bytes> pictures;
    size_t left;  // bytes held for later
  } const cases[] = {
      {"one picture, drained", stream({SPS, PPS, SEI, IDR, IDR_PART2}), true,
       {stream({SEI, IDR, IDR_PART2})}, 0},
      {"two pictures in one read", stream({AUD, SPS, PPS, IDR, AUD, P1}), true,
       {stream({IDR}), stream({P1})}, 0},
      {"last picture waits while more is coming", stream({SPS, PPS, IDR, P1}), false,
       {stream({IDR})}, stream({P1}).size()},
      {"a unit after a slice opens the next picture", stream({IDR, SEI, P1, P2}), false,
       {stream({IDR}), stream({SEI, P1})}, stream({P2}).size()},
      {"parameter sets alone wait", stream({SPS, PPS}), true, {}, stream({SPS, PPS}).size()},
      {"three-byte start codes", stream({SPS, PPS, IDR, P1}, true), true,
       {stream({IDR}), stream({P1})}, 0},
  };
  // A fresh cutter per case, so bytes held back in one case never reach the next.
  for (const auto& c : cases) {
    PictureCutter cutter;
    cutter.append(c.input.data(), c.input.size());
    EXPECT_EQ(cutter.take(c.pipeEmpty), c.pictures) << c.name;
    // In the third case the held bytes are stream({P1}), which is 8 bytes. With parameter sets
    // alone, all 16 bytes stay even when the pipe is drained.
    EXPECT_EQ(cutter.pending(), c.left) << c.name;
  }
}

TEST(PictureCutter, PictureSplitAcrossReadsComesOutWhole) {
  PictureCutter cutter;
  Bytes all = stream({SPS, PPS, IDR, IDR_PART2, P1});
  // stream({SPS, PPS, IDR}) is 24 bytes, so a cut at 26 falls inside the second slice's start
  // code, between two reads.
  const size_t cut = stream({SPS, PPS, IDR}).size() + 2;  // inside the second slice
  cutter.append(all.data(), cut);
  // The picture cannot be closed yet, because the pipe is not empty and the bytes that follow are
  // still unseen.
  EXPECT_TRUE(cutter.take(false).empty());
  cutter.append(all.data() + cut, all.size() - cut);
  EXPECT_EQ(cutter.take(true), (std::vector<Bytes>{stream({IDR, IDR_PART2}), stream({P1})}));
  // The parameter sets are kept apart from the pictures, each with its own start code.
  EXPECT_EQ(cutter.sps(), stream({SPS}));
  EXPECT_EQ(cutter.pps(), stream({PPS}));
}

// Only the orientation inside mDefaultViewport counts. A missing size reads as 0 by 0, and an
// orientation that is missing or outside 0 to 3 makes the parse fail.
TEST(DumpsysDisplay, ReadsTheDefaultViewport) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint8_t> rotation;
    int32_t width, height;
  } const cases[] = {
      {"viewport", "  mDefaultViewport=DisplayViewport{valid=true, displayId=0, orientation=3, "
                   "logicalFrame=Rect(0, 0 - 2340, 1080), deviceWidth=1080, deviceHeight=2340}\n",
       3, 1080, 2340},
      {"an earlier orientation is another display's",
       "mOverrideDisplayInfo orientation=1\nmDefaultViewport=DisplayViewport{orientation=0, "
       "deviceWidth=720, deviceHeight=1280}",
       0, 720, 1280},
      {"no size", "mDefaultViewport=DisplayViewport{orientation=2}", 2, 0, 0},
      {"no orientation", "mDefaultViewport=DisplayViewport{valid=false}", std::nullopt, 0, 0},
      {"out of range", "mDefaultViewport=DisplayViewport{orientation=7}", std::nullopt, 0, 0},
      {"empty", "", std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    auto info = parseDumpsysDisplay(c.text);
    // ASSERT stops the case before info is dereferenced when presence differs.
    ASSERT_EQ(info.has_value(), c.rotation.has_value()) << c.name;
    if (!info) continue;
    EXPECT_EQ(info->rotation, *c.rotation) << c.name;
    EXPECT_EQ(info->width, c.width) << c.name;
    EXPECT_EQ(info->height, c.height) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::mirror
