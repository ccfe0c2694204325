// Splitting speed of AccessUnitSplitter (with its NAL parser) against FFmpeg's
// H.264 parser, with 64 KiB reads and with 1-byte reads, and the decode rate
// of the producer's data path. The stream is made with the ffmpeg command
// unless a file is given:  splitter_bench [stream.h264]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "client/video/AccessUnitSplitter.h"
#include "client/video/FrameProducer.h"
#include "client/video/FrameQueue.h"

using namespace tavrin;
using Clock = std::chrono::steady_clock;

namespace {

// Chunk size of the large-read mode, and the only chunk size of the decode run.
constexpr size_t BIG_READ = 64 * 1024;
// Main appends these bytes once after the stream, so every timed run, the decode run included,
// sees the same trailing bytes.
const uint8_t PICTURE_END[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, 0x00, 0x00, 0x00};

// Encodes 600 frames of a 720x1280, 60 fps test source with the ffmpeg command into a new
// temporary folder, reads the file whole and deletes the folder. The result is empty on any
// failure, but error is set only when the command fails; when the folder cannot be made, error
// stays unset.
std::vector<uint8_t> makeStream(std::string* error) {
  // mkdtemp rewrites the trailing XXXXXX in place, so afterwards folder holds the real path used
  // below and in remove_all.
  char folder[] = "/tmp/tavrin-bench-XXXXXX";
  if (!mkdtemp(folder)) return {};
  std::string path = std::string(folder) + "/phone.h264";
  std::string command =
      "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=720x1280:rate=60 "
      "-frames:v 600 -c:v libx264 -preset veryfast -tune zerolatency -threads 4 "
      "-b:v 4500k -maxrate 4500k -bufsize 9000k -f h264 -y " + path;
  std::vector<uint8_t> bytes;
  // Any nonzero status from the shell counts as failure; the output file is then not read.
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    *error = "ffmpeg failed: " + command;
  }
  // Runs on success and on failure, so the encoded file never outlives the function.
  std::filesystem::remove_all(folder);
  return bytes;
}

// One timed run: wall time in seconds and a count, which is access units, parser packets or
// decoded pictures depending on the runner.
struct Run {
  double seconds = 0;
  long packets = 0;
};

// Best of `repeats` runs: the machine is shared, the minimum is the signal.
Run best(int repeats, const std::function<Run()>& once) {
  // The first run seeds the result, so repeats of 1 or less still runs once.
  Run result = once();
  for (int i = 1; i < repeats; ++i) {
    Run r = once();
    // Only a strictly faster run replaces the kept one, so ties keep the earlier run, and the
    // count reported belongs to the fastest run.
    if (r.seconds < result.seconds) result = r;
  }
  return result;
}

// Times a fresh splitter over the whole stream, fed in readSize chunks; the last chunk is the
// remainder (e.g. 100000 bytes at 65536 gives 65536, then 34464). Only units with a slice are
// counted.
Run ours(const std::vector<uint8_t>& stream, size_t readSize) {
  auto start = Clock::now();
  AccessUnitSplitter splitter;
  AccessUnit unit;
  long packets = 0;
  for (size_t at = 0; at < stream.size(); at += readSize) {
    splitter.append(stream.data() + at, std::min(readSize, stream.size() - at));
    while (splitter.nextAccessUnit(unit)) packets += unit.hasSlice;
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), packets};
}

// Same chunking as ours, but over the padded copy; size is the unpadded length, so the padding is
// never fed and only serves as readable slack after the data.
Run ffmpegParser(const std::vector<uint8_t>& padded, size_t size, size_t readSize) {
  auto start = Clock::now();
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  AVCodecContext* context = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
  long packets = 0;
  uint8_t* out = nullptr;
  int outSize = 0;
  for (size_t at = 0; at < size; at += readSize) {
    const uint8_t* data = padded.data() + at;
    int left = int(std::min(readSize, size - at));
    while (left > 0) {
      // Returns how many bytes it took; the inner loop repeats until the chunk is used up. A
      // nonzero outSize means a whole packet came out on this call.
      int used = av_parser_parse2(parser, context, &out, &outSize, data, left, AV_NOPTS_VALUE,
                                  AV_NOPTS_VALUE, 0);
      data += used;
      left -= used;
      packets += outSize > 0;
    }
  }
  // A call with no data flushes the packet the parser still holds, so the last picture is counted
  // too.
  av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  packets += outSize > 0;
  av_parser_close(parser);
  avcodec_free_context(&context);
  return {std::chrono::duration<double>(Clock::now() - start).count(), packets};
}

// Times the producer's feed path in 64 KiB chunks, counting each picture as it is popped from the
// queue. prepare() runs before the clock starts; if it fails, the Run is zero.
Run decodeRate(const std::vector<uint8_t>& stream) {
  FrameQueue queue;
  FrameProducer producer(queue);
  if (!producer.prepare()) return {};
  auto start = Clock::now();
  long pictures = 0;
  for (size_t at = 0; at < stream.size(); at += BIG_READ) {
    producer.feed(stream.data() + at, std::min(BIG_READ, stream.size() - at));
    // Drains every picture queued after each feed, so the queue never builds up across chunks.
    while (queue.peekFront()) {
      queue.popFront();
      ++pictures;
    }
  }
  return {std::chrono::duration<double>(Clock::now() - start).count(), pictures};
}

// Decimal megabytes per second: 4500000 bytes in 0.5 s gives 9.0.
double mbps(size_t bytes, const Run& r) { return double(bytes) / 1e6 / r.seconds; }

}  // namespace

int main(int argc, char** argv) {
  av_log_set_level(AV_LOG_QUIET);  // FFmpeg's parser would complain about the final delimiter
  std::vector<uint8_t> stream;
  // An unreadable file gives an empty stream, which the check below reports.
  if (argc > 1) {
    std::ifstream in(argv[1], std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    std::string error;
    stream = makeStream(&error);
    if (stream.empty()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  if (stream.empty()) {
    std::fprintf(stderr, "no stream\n");
    return 1;
  }
  // Appended before the padded copy is made, so both parsers see identical bytes up to size.
  stream.insert(stream.end(), std::begin(PICTURE_END), std::end(PICTURE_END));
  const size_t size = stream.size();
  std::vector<uint8_t> padded(stream);
  // The bytes after size are zeroed, as av_parser_parse2 expects of its input buffers.
  padded.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);

  // The rate assumes the generated stream: 600 frames at 60 fps is 10 s, so 5625000 bytes give
  // 4.50 Mbit/s. For a given file it is only a label.
  std::printf("stream: %zu bytes (%.2f Mbit/s at 60 fps over 600 frames)\n", size,
              double(size) * 8 / 10.0 / 1e6);
  struct Mode {
    const char* name;
    size_t read;
    int repeats;
  } modes[] = {{"64 KiB reads", BIG_READ, 7}, {"1-byte reads", 1, 3}};
  for (const auto& m : modes) {
    Run a = best(m.repeats, [&] { return ours(stream, m.read); });
    Run b = best(m.repeats, [&] { return ffmpegParser(padded, size, m.read); });
    // The ratio is FFmpeg time over splitter time: above 1 means the splitter was faster (0.30 s
    // against 0.10 s prints 3.00x).
    std::printf("%-13s  splitter+parser %8.1f MB/s (%ld pictures)   FFmpeg parser %8.1f MB/s (%ld packets)   ratio %.2fx\n",
                m.name, mbps(size, a), a.packets, mbps(size, b), b.packets, b.seconds / a.seconds);
  }
  // Best of two decode runs; decoding is not compared with FFmpeg.
  Run d = best(2, [&] { return decodeRate(stream); });
  std::printf("decode (producer path, 64 KiB reads): %ld pictures in %.2f s = %.1f frames/s\n", d.packets,
              d.seconds, double(d.packets) / d.seconds);
  return 0;
}
