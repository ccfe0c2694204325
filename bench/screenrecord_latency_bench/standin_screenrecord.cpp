// Plays the phone's screenrecord for the benchmark: writes the pictures of
// $BENCH_STREAM (an H.264 file) to standard output at 60 fps, one write per
// picture, and appends each picture's write time (steady clock, ns) to
// $BENCH_STAMPS.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "phone/mirror/ScreenRecordSession.h"

int main() {
  const char* streamPath = std::getenv("BENCH_STREAM");
  const char* stampsPath = std::getenv("BENCH_STAMPS");
  if (!streamPath || !stampsPath) return 2;
  std::ifstream in(streamPath, std::ios::binary);
  std::vector<uint8_t> stream{std::istreambuf_iterator<char>(in), {}};
  tavrin::mirror::PictureCutter cutter;
  cutter.append(stream.data(), stream.size());
  auto pictures = cutter.take(true);
  FILE* stamps = std::fopen(stampsPath, "a");
  if (!stamps || pictures.empty()) return 2;

  auto writeAll = [](const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  };
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(16667);
  auto next = Clock::now();
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::vector<uint8_t> bytes;
    if (i == 0) {  // the encoder's parameter sets come once, as on a phone
      bytes = cutter.sps();
      bytes.insert(bytes.end(), cutter.pps().begin(), cutter.pps().end());
    }
    bytes.insert(bytes.end(), pictures[i].begin(), pictures[i].end());
    std::this_thread::sleep_until(next);
    auto now = Clock::now();
    if (!writeAll(bytes)) return 0;
    std::fprintf(stamps, "%lld\n", static_cast<long long>(now.time_since_epoch().count()));
    std::fflush(stamps);
    next += period;
  }
  return 0;
}
