// The encoder's libavcodec objects under LeakSanitizer: whatever order the
// calls come in, nothing the encoder allocated outlives its owner.
#include <gtest/gtest.h>
#include <sanitizer/lsan_interface.h>

#include "phone/mirror/MirrorEncoder.h"

using namespace tavrin::mirror;

namespace {

// libx264 and libavcodec keep a few process-wide tables; one full round
// before measuring lets them settle.
void warmUp() {
  MirrorEncoder encoder;
  ASSERT_TRUE(encoder.create());
  ASSERT_TRUE(encoder.configure(encoderFormat(64, 64, 1000000, 30)));
  ASSERT_NE(encoder.createInputSurface(), nullptr);
}

}  // namespace

TEST(EncoderOwnership, NothingLeaksWhateverTheCallOrder) {
  warmUp();
  struct Case {
    const char* name;
    int surfaces;
    bool createTwice;
    bool release;
  } cases[] = {
      {"one surface, released", 1, false, true},
      {"surface asked for twice", 2, false, true},
      {"create again over a configured encoder", 1, true, false},
      {"no surface, destroyed", 0, false, false},
  };
  for (const auto& c : cases) {
    {
      MirrorEncoder encoder;
      ASSERT_TRUE(encoder.create()) << c.name;
      ASSERT_TRUE(encoder.configure(encoderFormat(64, 64, 1000000, 30))) << c.name;
      for (int i = 0; i < c.surfaces; ++i) ASSERT_NE(encoder.createInputSurface(), nullptr) << c.name;
      if (c.createTwice) {
        ASSERT_TRUE(encoder.create()) << c.name;
      }
      if (c.release) encoder.release();
    }
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << c.name;
  }
}
