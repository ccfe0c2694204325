/*
 * A recording begins with start, which only resets state, and each write then feeds one access
 * unit through the same lock. The picture size is read from the unit's SPS; the first key frame
 * that carries one opens a file, with that unit's SPS and PPS as the stream's parameter sets.
 * Packets are stamped in milliseconds from that file's first picture. A key frame of another size
 * closes the file and opens the next name. fail closes the file, ends the recording and raises the
 * atomic flag that the main thread polls; stop closes the file and returns every name written.
 */
#include "client/tools/Recorder.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <strings.h>

#include "client/video/AccessUnit.h"
#include "client/video/NalParser.h"

namespace tavrin {
namespace {

// Start code lengths and NAL units of an Annex B buffer: calls `each(type,
// begin, end)` for every unit, `begin` at its start code.
template <typename Each>
void eachNal(const uint8_t* data, size_t size, Each each) {
  // Works in two passes: first every 00 00 01 position, then each unit spans from its start code
  // to the next unit's start code, or to the buffer's end.
  size_t i = 0;
  auto startAt = [&](size_t at) { return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1; };
  std::vector<size_t> starts;  // positions of the 00 00 01
  while (i + 3 <= size) {
    if (startAt(i)) {
      starts.push_back(i);
      // Jumping past the three bytes keeps the code's own bytes from being matched again.
      i += 3;
    } else {
      ++i;
    }
  }
  for (size_t k = 0; k < starts.size(); ++k) {
    // A zero just before 00 00 01 is the first byte of a four-byte start code, so `begin` takes it
    // in, and the parameter sets copied into the stream keep whole start codes.
    size_t begin = starts[k] > 0 && data[starts[k] - 1] == 0 ? starts[k] - 1 : starts[k];
    size_t end = k + 1 < starts.size() ? (starts[k + 1] > 0 && data[starts[k + 1] - 1] == 0 ? starts[k + 1] - 1
                                                                                              : starts[k + 1])
                                       : size;
    size_t payload = starts[k] + 3;
    // The type is the low five bits of the first byte after the start code; a start code with
    // nothing after it before the next unit is skipped.
    if (payload < end) each(data[payload] & 0x1F, data + begin, data + end, data + payload);
  }
}

// From the last dot on, dot included ("clip.MKV" gives ".MKV"); empty when there is no dot or the
// last dot sits in a folder name, as in "/a.b/clip".
std::string extensionOf(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace

// Only the first SPS that the parser accepts counts; any later SPS in the same unit is ignored
// once `found` is set.
bool pictureSizeOf(const uint8_t* unit, size_t size, int* width, int* height) {
  bool found = false;
  eachNal(unit, size, [&](int type, const uint8_t*, const uint8_t* end, const uint8_t* payload) {
    if (found || type != NAL_SPS) return;
    NalParser parser;
    if (!parser.parse(payload, size_t(end - payload))) return;
    const Sps& sps = parser.currentSps();
    // 4:2:0 crop units; frame_mbs_only 0 doubles the height in map units.
    int cropX = sps.chroma_format_idc == 0 || sps.chroma_format_idc == 3 ? 1 : 2;
    // For 1920x1080 4:2:0 progressive, the SPS usually codes 68 rows of macroblocks (1088) with a
    // bottom crop of 4: 1088 - 2 * 4 = 1080.
    int cropY = (sps.chroma_format_idc == 1 ? 2 : 1) * (2 - sps.frame_mbs_only_flag);
    *width = (sps.pic_width_in_mbs_minus1 + 1) * 16 -
             (sps.frame_cropping_flag ? cropX * (sps.frame_crop_left_offset + sps.frame_crop_right_offset) : 0);
    *height = (sps.pic_height_in_map_units_minus1 + 1) * 16 * (2 - sps.frame_mbs_only_flag) -
              (sps.frame_cropping_flag ? cropY * (sps.frame_crop_top_offset + sps.frame_crop_bottom_offset) : 0);
    // A size of zero or less, as an odd crop could give, counts as no SPS found.
    found = *width > 0 && *height > 0;
  });
  return found;
}

Recorder::~Recorder() { stop(); }

bool Recorder::supportedName(const std::string& path) {
  std::string ext = extensionOf(path);
  // The comparison ignores case, so "a.MP4" is accepted; "a.mkv.txt" and a bare "mkv" are not.
  return strcasecmp(ext.c_str(), ".mkv") == 0 || strcasecmp(ext.c_str(), ".mp4") == 0;
}

bool Recorder::start(const std::string& path) {
  // A rejected name returns before the lock, so a recording already running goes on untouched.
  if (!supportedName(path)) return false;
  std::lock_guard lock(lock_);
  // A file still open from an earlier recording is finished here, and its name leaves `files_`.
  closeFile();
  base_ = path;
  active_ = true;
  fileCount_ = 0;
  files_.clear();
  lastPts_ = -1;
  origin_ = {};
  failure_.clear();
  failed_ = false;
  return true;
}

std::vector<std::string> Recorder::stop() {
  std::lock_guard lock(lock_);
  // `files_` is kept, so a second stop returns the same list again.
  closeFile();
  active_ = false;
  return files_;
}

bool Recorder::recording() const {
  std::lock_guard lock(lock_);
  return active_;
}

std::string Recorder::failure() const {
  std::lock_guard lock(lock_);
  return failure_;
}

// The first file takes the name as given; later ones go before the extension: "clip.mkv", then
// "clip-2.mkv", "clip-3.mkv".
std::string Recorder::nextPath() {
  ++fileCount_;
  if (fileCount_ == 1) return base_;
  std::string ext = extensionOf(base_);
  return base_.substr(0, base_.size() - ext.size()) + "-" + std::to_string(fileCount_) + ext;
}

// Called with lock_ held. The file is closed with its trailer, so what was written before the
// failure stays playable.
void Recorder::fail(const std::string& why) {
  closeFile();
  active_ = false;
  failure_ = why;
  failed_ = true;
}

bool Recorder::openFile(const uint8_t* unit, size_t size, int width, int height) {
  const std::string path = nextPath();
  AVFormatContext* muxer = nullptr;
  // No format is named, so libavformat picks the muxer from the path's extension.
  if (int rc = avformat_alloc_output_context2(&muxer, nullptr, nullptr, path.c_str()); rc < 0 || !muxer) {
    fail(path + ": " + avError(rc));
    return false;
  }
  AVStream* stream = avformat_new_stream(muxer, nullptr);
  // SPS and PPS of the unit, Annex B, as the stream's parameter sets.
  std::vector<uint8_t> sets;
  eachNal(unit, size, [&](int type, const uint8_t* begin, const uint8_t* end, const uint8_t*) {
    if (type == NAL_SPS || type == NAL_PPS) sets.insert(sets.end(), begin, end);
  });
  if (!stream || sets.empty()) {
    avformat_free_context(muxer);
    fail(path + ": no picture parameters");
    return false;
  }
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_H264;
  par->width = width;
  par->height = height;
  // libavcodec expects extradata followed by AV_INPUT_BUFFER_PADDING_SIZE zeroed bytes, which
  // av_mallocz provides.
  par->extradata = static_cast<uint8_t*>(av_mallocz(sets.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) {
    avformat_free_context(muxer);
    fail(path + ": out of memory");
    return false;
  }
  memcpy(par->extradata, sets.data(), sets.size());
  par->extradata_size = int(sets.size());
  // Only a request: avformat_write_header may choose another time base, so write rescales every
  // packet to whatever the stream ends up with.
  stream->time_base = AVRational{1, 1000};

  AVDictionary* options = nullptr;
  // Whatever reached the disk must play when the client is killed: a cluster
  // or fragment per picture, each flushed as soon as it is complete.
  av_dict_set(&options, "cluster_time_limit", "0", 0);
  // Each option is read by one of the two muxers; avformat_write_header leaves an option the
  // chosen muxer does not know in the dictionary instead of failing.
  av_dict_set(&options, "movflags", "empty_moov+default_base_moof+frag_every_frame", 0);
  int rc = avio_open(&muxer->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (rc >= 0) rc = avformat_write_header(muxer, &options);
  av_dict_free(&options);
  if (rc < 0) {
    // `pb` is null when avio_open itself failed.
    if (muxer->pb) avio_closep(&muxer->pb);
    avformat_free_context(muxer);
    fail(path + ": " + avError(rc));
    return false;
  }
  avio_flush(muxer->pb);
  // The muxer is kept only once the header is written; the size it was opened with is what write
  // compares later key frames against.
  muxer_ = muxer;
  width_ = width;
  height_ = height;
  files_.push_back(path);
  return true;
}

void Recorder::closeFile() {
  if (!muxer_) return;
  // The trailer writes the container's index; setting `muxer_` to null afterwards makes later
  // closeFile calls do nothing.
  av_write_trailer(muxer_);
  avio_closep(&muxer_->pb);
  avformat_free_context(muxer_);
  muxer_ = nullptr;
}

void Recorder::write(const AccessUnit& unit, Clock::time_point arrival) {
  // The lock is held for the whole write, disk output included, so stop or recording on the main
  // thread waits for at most one packet.
  std::lock_guard lock(lock_);
  if (!active_ || !unit.hasSlice || unit.size == 0) return;
  int width = 0, height = 0;
  // A unit without an SPS gives `sized` false. Only key frames that carry their parameter sets can
  // start a file or end one on a size change.
  bool sized = pictureSizeOf(unit.data, unit.size, &width, &height);
  // A turned phone: the file ends and the next one starts at this key frame.
  if (muxer_ && unit.keyFrame && sized && (width != width_ || height != height_)) closeFile();
  if (!muxer_) {
    // A file starts at a key frame, where a player can start decoding.
    if (!unit.keyFrame || !sized) return;
    if (!openFile(unit.data, unit.size, width, height)) return;
    // Each file's time starts with its first picture.
    origin_ = arrival;
    lastPts_ = -1;
  }
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, int(unit.size)) < 0) {
    av_packet_free(&packet);
    fail("out of memory");
    return;
  }
  memcpy(packet->data, unit.data, unit.size);
  // Example: a picture 40 ms after the origin gets pts 40. A second one at 40.6 ms also truncates
  // to 40 and becomes 41 on the next line.
  int64_t pts = std::chrono::duration_cast<std::chrono::milliseconds>(arrival - origin_).count();
  // Two pictures in one millisecond still need increasing stamps.
  if (pts <= lastPts_) pts = lastPts_ + 1;
  lastPts_ = pts;
  // Equal pts and dts, kept strictly increasing, so the muxer never sees time go back.
  packet->pts = packet->dts = pts;
  packet->stream_index = 0;
  packet->time_base = AVRational{1, 1000};
  if (unit.keyFrame) packet->flags |= AV_PKT_FLAG_KEY;
  av_packet_rescale_ts(packet, AVRational{1, 1000}, muxer_->streams[0]->time_base);
  int rc = av_write_frame(muxer_, packet);
  av_packet_free(&packet);
  if (rc >= 0) {
    // avio buffers its writes, so a full disk can show up only in `pb->error` after the flush, not
    // in av_write_frame's result.
    avio_flush(muxer_->pb);
    rc = muxer_->pb->error;
  }
  // `files_.back()` is the open file's path: openFile adds it before `muxer_` is set.
  if (rc < 0) fail(files_.back() + ": " + avError(rc));
}

}  // namespace tavrin
