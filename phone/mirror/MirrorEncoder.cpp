/*
 * Stands in for a hardware H.264 encoder, using libx264 through libavcodec behind the IMirrorCodec
 * buffer interface. The calls go create, configure, createInputSurface, start; release undoes all
 * of them, and create begins with it. dequeueOutputBuffer first reports the format once. After
 * that it waits for the attached producer to draw into the single frame, encodes it and copies the
 * packet into the one output buffer, which must be released before the next dequeue. Key frames
 * are forced by real elapsed time, not by picture count.
 */
#include "phone/mirror/MirrorEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "phone/mirror/MirrorLog.h"
#include "phone/mirror/StreamFraming.h"

namespace tavrin::mirror {

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// libavcodec's complaints go where every other line of this program goes.
void forwardAvLog(void* avcl, int level, const char* format, va_list args) {
  // Only errors and worse reach the program's log; warnings and the library's other messages are
  // dropped.
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int printPrefix = 1;
  av_log_format_line(avcl, level, format, args, line, sizeof line, &printPrefix);
  size_t n = std::strlen(line);
  while (n && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
  if (n) MIRROR_LOG("%s", line);
}

void routeAvLog() {
  static std::once_flag once;
  // The callback is process-wide, so setting it once covers every encoder created later.
  std::call_once(once, [] { av_log_set_callback(forwardAvLog); });
}

}  // namespace

EncoderFormat encoderFormat(int32_t width, int32_t height, int32_t bitRate, float frameRate) {
  EncoderFormat f;
  f.width = width;
  f.height = height;
  f.bitRate = bitRate;
  f.frameRate = frameRate;
  f.intraRefreshCirMbs = ((width + 15) / 16 * (height + 15) / 16) / 10;
  return f;
}

void CodecContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void FrameDeleter::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void PacketDeleter::operator()(AVPacket* packet) const { av_packet_free(&packet); }

MirrorEncoder::~MirrorEncoder() { release(); }

bool MirrorEncoder::create() {
  // Calling create again throws away any earlier context, picture and packet, and clears every
  // state flag.
  release();
  routeAvLog();
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return false;
  context_.reset(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  return context_ && packet_;
}

bool MirrorEncoder::configure(const EncoderFormat& format) {
  if (!context_ || configured_) return false;
  // A missing rate, or one below 1, falls back to 60; this value feeds both the declared frame
  // rate and the GOP length.
  float rate = format.frameRate >= 1.0f ? format.frameRate : 60.0f;
  context_->width = format.width;
  context_->height = format.height;
  context_->pix_fmt = AV_PIX_FMT_YUV420P;
  context_->bit_rate = format.bitRate;
  context_->framerate = av_d2q(rate, 1000);
  // Pictures come when the display changes, so time stamps are real time.
  context_->time_base = AVRational{1, 1000000};
  // The GOP length in pictures is rate times interval, at least 1: 30 fps with a 2 s interval
  // gives 60.
  context_->gop_size = std::max(1, int(std::lround(rate * float(format.iFrameInterval))));
  context_->max_b_frames = 0;
  // The global header puts SPS and PPS into extradata instead of in-band, which is why configure
  // fails without extradata and getOutputFormat reads it.
  context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  keyIntervalUs_ = int64_t(format.iFrameInterval) * 1000000;

  AVDictionary* options = nullptr;
  av_dict_set(&options, "preset", "ultrafast", 0);
  av_dict_set(&options, "tune", "zerolatency", 0);
  av_dict_set(&options, "forced-idr", "1", 0);
  int err = avcodec_open2(context_.get(), context_->codec, &options);
  av_dict_free(&options);
  if (err < 0) return false;
  if (!context_->extradata || context_->extradata_size <= 0) return false;
  configured_ = true;
  return true;
}

InputSurface* MirrorEncoder::createInputSurface() {
  if (!configured_) return nullptr;
  // A second call replaces the picture (the old one is freed with its owner).
  surfaceCreated_ = false;
  frame_.reset(av_frame_alloc());
  if (!frame_) return nullptr;
  frame_->format = AV_PIX_FMT_YUV420P;
  frame_->width = context_->width;
  frame_->height = context_->height;
  if (av_frame_get_buffer(frame_.get(), 0) < 0) {
    frame_.reset();
    return nullptr;
  }
  // Black: what the letterbox borders show.
  ptrdiff_t linesizes[4] = {frame_->linesize[0], frame_->linesize[1], frame_->linesize[2], 0};
  av_image_fill_black(frame_->data, linesizes, AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, frame_->width,
                      frame_->height);
  surfaceCreated_ = true;
  return &surface_;
}

bool MirrorEncoder::start() {
  if (!configured_ || !surfaceCreated_) return false;
  started_ = true;
  formatPending_ = true;  // the first thing a client of the codec learns
  bufferHeld_ = false;
  // Restarting resets the time origin and the key clock, so the first picture encoded after start
  // is always forced to be a key frame.
  startUs_ = nowUs();
  lastPts_ = -1;
  lastKeyUs_ = -1;
  return true;
}

void MirrorEncoder::stop() {
  started_ = false;
  bufferHeld_ = false;
}

void MirrorEncoder::release() {
  stop();
  surface_.detach();
  context_.reset();
  frame_.reset();
  packet_.reset();
  configured_ = false;
  surfaceCreated_ = false;
  formatPending_ = false;
}

bool MirrorEncoder::getOutputBuffers() { return started_; }

const uint8_t* MirrorEncoder::outputBuffer(size_t index) {
  return index == 0 ? buffer_.data() : nullptr;
}

int32_t MirrorEncoder::releaseOutputBuffer(size_t index) {
  // Only index 0 exists, and it can be released only while a dequeued packet is still held.
  if (!started_ || index != 0 || !bufferHeld_) return CODEC_INVALID_OPERATION;
  bufferHeld_ = false;
  return CODEC_OK;
}

bool MirrorEncoder::getOutputFormat(OutputFormat& format) {
  if (!configured_) return false;
  ParameterSets sets = parameterSetsFromExtradata(context_->extradata, size_t(context_->extradata_size));
  format.csd0 = std::move(sets.sps);
  format.csd1 = std::move(sets.pps);
  return true;
}

int32_t MirrorEncoder::encodeOne(OutputBufferInfo& info, bool& produced) {
  produced = false;
  IPictureProducer* producer = surface_.producer();
  // Reached only from dequeueOutputBuffer after it saw a producer; a producer that drew nothing
  // leaves produced false, and the caller keeps waiting.
  if (!producer->drawInto(frame_.get())) return CODEC_OK;  // nothing drawn this time

  int64_t elapsed = nowUs() - startUs_;
  // Time stamps are microseconds since start, and each is at least 1 more than the last: two
  // pictures read at 5000 µs get 5000 and 5001.
  frame_->pts = std::max(elapsed, lastPts_ + 1);
  lastPts_ = frame_->pts;
  // One key frame a second in real time, even when pictures are rare.
  bool key = lastKeyUs_ < 0 || frame_->pts - lastKeyUs_ >= keyIntervalUs_;
  frame_->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (avcodec_send_frame(context_.get(), frame_.get()) < 0) return CODEC_INVALID_OPERATION;
  int err = avcodec_receive_packet(context_.get(), packet_.get());
  // EAGAIN means the encoder took the picture but has no packet yet; the caller just keeps
  // looping.
  if (err == AVERROR(EAGAIN)) return CODEC_OK;
  if (err < 0) return CODEC_INVALID_OPERATION;
  // The packet is copied so it can be unreferenced at once and reused; buffer_ keeps the bytes
  // until the next encode.
  buffer_.assign(packet_->data, packet_->data + packet_->size);
  info.index = 0;
  info.offset = 0;
  info.size = buffer_.size();
  info.presentationTimeUs = packet_->pts;
  info.flags = (packet_->flags & AV_PKT_FLAG_KEY) ? uint32_t(BUFFER_FLAG_SYNCFRAME) : 0u;
  // Any key packet restarts the clock: a key at 1,000,000 µs with a 1 s interval puts the next
  // forced key at 2,000,000 or later.
  if (info.flags & BUFFER_FLAG_SYNCFRAME) lastKeyUs_ = packet_->pts;
  av_packet_unref(packet_.get());
  bufferHeld_ = true;
  produced = true;
  return CODEC_OK;
}

int32_t MirrorEncoder::dequeueOutputBuffer(OutputBufferInfo& info, int64_t timeoutUs) {
  if (!started_) return CODEC_INVALID_OPERATION;
  // The first dequeue after start only announces the format, so the caller can fetch the parameter
  // sets before any picture.
  if (formatPending_) {
    formatPending_ = false;
    return CODEC_INFO_FORMAT_CHANGED;
  }
  Clock::time_point deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
  // One output buffer: it must come back before the next picture.
  if (bufferHeld_) return CODEC_INVALID_OPERATION;
  for (;;) {
    IPictureProducer* producer = surface_.producer();
    if (!producer) {
      // With no producer attached nothing can arrive, so the whole timeout is slept away instead
      // of polled.
      std::this_thread::sleep_until(deadline);
      return CODEC_TRY_AGAIN_LATER;
    }
    if (!producer->waitForPicture(deadline)) return CODEC_TRY_AGAIN_LATER;
    bool produced;
    int32_t err = encodeOne(info, produced);
    // An error or a finished picture ends the call; a wake that produced nothing goes round again
    // until the deadline.
    if (err != CODEC_OK || produced) return err;
    if (Clock::now() >= deadline) return CODEC_TRY_AGAIN_LATER;
  }
}

}  // namespace tavrin::mirror
