#include "client/video/FrameProducer.h"

#include <algorithm>
#include <cerrno>

#include "client/events/UserEvents.h"
#include "platform/Log.h"

namespace tavrin {

namespace {
// Less than a start code and a header byte is not worth waking up for.
constexpr uint32_t MIN_READ = 4;
// A socket that fell behind may hold tens of MiB; taking them in one read
// would copy them all into the splitter before it could drop any.
constexpr size_t MAX_READ = size_t(1) << 20;
}  // namespace

FrameProducer::FrameProducer(FrameQueue& queue) : queue_(queue) {}

FrameProducer::~FrameProducer() { stop(); }

bool FrameProducer::prepare() {
  if (!decoder_.open()) return false;
  // A new stream starts clean: nothing of a previous one's bytes or counts.
  splitter_.emplace();
  logged_ = {};
  queue_.allocate(FrameQueue::FRAME_QUEUE_CAPACITY);
  prepared_ = true;
  return true;
}

NetStatus FrameProducer::start(const char* host, int port) {
  // The decoder leaves no errno worth keeping.
  if (!prepare()) return NetError{EINVAL, "video decoder"};
  receivedData_ = false;
  closedEarly_ = false;
  client_.setCallback(this);
  if (NetStatus started = client_.start(port, host); !started) return started;
  client_.setReadLowWater(int(MIN_READ));
  return {};
}

void FrameProducer::stop() {
  client_.stop();
  decoder_.close();
  if (prepared_) {
    queue_.release();
    prepared_ = false;
  }
}

void FrameProducer::onDataReady() {
  const uint32_t available = client_.bytesAvailable();
  if (available > 0) receivedData_ = true;
  if (available < MIN_READ) return;
  // What is left wakes the reader again at once.
  size_t length = std::min<size_t>(available, MAX_READ);
  readBuffer_.resize(length);
  if (!client_.read(readBuffer_.data(), &length)) return;
  feed(readBuffer_.data(), length);
}

void FrameProducer::feed(const uint8_t* data, size_t size) {
  if (!splitter_) return;
  splitter_->append(data, size);
  AccessUnit unit;
  while (splitter_->nextAccessUnit(unit)) {
    if (unitHook_) unitHook_(unit);
    // A packet the decoder refuses only loses its picture.
    decoder_.decode(unit, [this](const AVFrame* picture) {
      queue_.push(picture);
    });
  }
  // One line per dropped unit, however long the stream goes on without an end.
  const auto& overflows = splitter_->overflows();
  if (overflows.nalUnits != logged_.nalUnits || overflows.accessUnits != logged_.accessUnits) {
    logFileLine("TavrinMirrorClient", "video: dropped an oversized %s (%llu NAL units, %llu access units so far)",
                overflows.nalUnits != logged_.nalUnits ? "NAL unit" : "access unit",
                static_cast<unsigned long long>(overflows.nalUnits),
                static_cast<unsigned long long>(overflows.accessUnits));
    logged_ = overflows;
  }
}

void FrameProducer::onDisconnected(int reason) {
  if (quietEarlyClose_ && !receivedData_) {
    closedEarly_ = true;
    return;
  }
  pushUserEvent(EVT_STREAM_CLOSED, reason, 0);
}

}  // namespace tavrin
