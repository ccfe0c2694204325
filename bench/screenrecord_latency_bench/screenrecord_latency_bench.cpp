// Recorder-to-decoded latency of the screen-recorder capture path on
// loopback: a stand-in recorder writes an ffmpeg-made 720x1280 stream at
// 60 fps into tavrinmirror (TAVRIN_CAPTURE=screenrecord); the client side
// reads and decodes it (FFmpeg's parser and decoder, low delay). Prints the
// median and 95th percentile of the time from the recorder's write to the
// decoded picture.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/Ports.h"
#include "phone/mirror/tests/H264TestDecoder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"

using namespace tavrin;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const char USAGE[] =
    "usage: screenrecord_latency_bench [PICTURES]\n"
    "Runs tavrinmirror with TAVRIN_CAPTURE=screenrecord and a stand-in recorder writing\n"
    "PICTURES (default 600) pictures of 720x1280 at 60 fps, decodes what it serves and prints\n"
    "the recorder-write-to-decoded latency (median, 95th percentile). Uses the fixed phone\n"
    "ports 2539 and 2541: do not run it while the tests or the demo run.\n";

// Nearest-rank percentile of a sorted copy: the rank is q times the count rounded up, clamped to
// 1..n. For 600 values, q 0.95 gives rank 570 (index 569) and q 0.5 gives rank 300 (index 299).
double percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  size_t rank = size_t(q * double(v.size()) + 0.999999);
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  int pictures = 600;
  if (argc > 1) {
    pictures = std::atoi(argv[1]);
    // atoi gives 0 for text that is not a number, so such an argument also ends here with the
    // usage.
    if (pictures < 10) {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  test::TempDir dir;
  const std::string stream = dir.file("stream.h264");
  std::string output;
  // The stream has no B-frames and a key frame every 60 pictures, written as raw H.264. ffmpeg's
  // error text is gathered into output, and the run is given at most 120 s.
  auto made = test::runCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=720x1280:rate=60", "-frames:v", std::to_string(pictures),
                                "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-bf",
                                "0", "-g", "60", "-f", "h264", "-y", stream},
                               &output, 120s);
  if (made != 0) {
    std::fprintf(stderr, "ffmpeg failed: %s\n", output.c_str());
    return 1;
  }
  // The script stands in for dumpsys and prints a viewport line for a 720x1280 display. It is
  // handed over through TAVRIN_DUMPSYS and made executable just below.
  test::writeFile(dir.file("dumpsys"),
                  "#!/bin/sh\necho 'mDefaultViewport=DisplayViewport{orientation=0, deviceWidth=720, "
                  "deviceHeight=1280}'\n");
  chmod(dir.file("dumpsys").c_str(), 0755);

  test::ChildProcess server;
  if (!server.start({TAVRIN_MIRROR_PROGRAM, "--size", "720x1280"},
                    {{"TAVRIN_CAPTURE", "screenrecord"},
                     {"TAVRIN_PHONE_DIR", dir.path()},
                     {"TAVRIN_LOG_DIR", ""},
                     {"TAVRIN_SCREENRECORD", TAVRIN_STANDIN_RECORDER},
                     {"TAVRIN_DUMPSYS", dir.file("dumpsys")},
                     {"BENCH_STREAM", stream},
                     {"BENCH_STAMPS", dir.file("stamps")}}) ||
      server.readLine(5s) != "TOKEN-SUCCESS") {
    std::fputs("tavrinmirror did not start\n", stderr);
    return 1;
  }
  if (!test::waitListening(VIDEO_PORT, 10s)) return 1;
  int video = test::connectLoopback(VIDEO_PORT, 5s);
  if (video < 0 || !test::waitListening(EVENT_PORT, 5s)) return 1;
  int events = test::connectLoopback(EVENT_PORT, 5s);
  if (events < 0) return 1;

  mirror::test::H264TestDecoder decoder;
  std::vector<Clock::time_point> decoded;
  // The deadline allows the playing time plus 20 s of slack: 600 pictures give 10 + 20 = 30 s.
  const auto deadline = Clock::now() + std::chrono::seconds(pictures / 60 + 20);
  while (decoded.size() < size_t(pictures) && Clock::now() < deadline) {
    pollfd p{video, POLLIN, 0};
    // The 50 ms timeout lets the loop check the deadline again even when no bytes arrive.
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[65536];
    ssize_t n = read(video, buffer, sizeof buffer);
    if (n <= 0) break;
    decoder.feed(buffer, size_t(n));
    // Each picture the decoder newly reports gets the time of the read that completed it, so
    // pictures finished by one read share one time.
    auto now = Clock::now();
    while (decoded.size() < decoder.sizes().size()) decoded.push_back(now);
  }
  close(video);
  close(events);

  std::vector<long long> written;
  std::ifstream stamps(dir.file("stamps"));
  for (long long ns; stamps >> ns;) written.push_back(ns);
  // Pairing goes by index, so the i-th decoded picture is taken as the i-th write. Pictures beyond
  // the shorter list are left out.
  const size_t count = std::min(written.size(), decoded.size());
  if (count < 10) {
    std::fprintf(stderr, "only %zu pictures decoded\n", count);
    return 1;
  }
  std::vector<double> ms;
  for (size_t i = 0; i < count; ++i)
    ms.push_back(double(decoded[i].time_since_epoch().count() - written[i]) / 1e6);
  std::printf("screenrecord path, 720x1280 at 60 fps, %zu pictures: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
              count, percentile(ms, 0.5), percentile(ms, 0.95), *std::max_element(ms.begin(), ms.end()));
  return 0;
}
