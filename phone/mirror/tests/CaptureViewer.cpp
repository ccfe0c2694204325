/*
 * Test client for the capture server. connect() opens the video connection and then the event
 * connection on loopback. pumpUntil() polls both and appends whatever arrives to the public
 * buffers, and video bytes also go to the decoder. Both descriptors go back to -1 on close, so the
 * destructor can call close() again without harm.
 */
#include "phone/mirror/tests/CaptureViewer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "common/Ports.h"
#include "common/protocol/PictureEnd.h"
#include "tests/support/TestNet.h"

namespace tavrin::mirror::test {

CaptureViewer::~CaptureViewer() { close(); }

bool CaptureViewer::connect(std::chrono::milliseconds wait) {
  using tavrin::test::connectLoopback;
  using tavrin::test::waitListening;
  // Each port is awaited before its connect. A failed video connect returns before the event port
  // is tried.
  if (!waitListening(VIDEO_PORT, wait)) return false;
  video_ = connectLoopback(VIDEO_PORT, std::chrono::seconds(5));
  if (video_ < 0 || !waitListening(EVENT_PORT, wait)) return false;
  events_ = connectLoopback(EVENT_PORT, std::chrono::seconds(5));
  return events_ >= 0;
}

bool CaptureViewer::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p[2] = {{video_, POLLIN, 0}, {events_, POLLIN, 0}};
    // Each poll waits at most 50 ms so done() is checked again even when nothing arrives; a poll
    // time-out or error just loops.
    if (poll(p, 2, int(std::min<int64_t>(left.count(), 50))) <= 0) continue;
    uint8_t buffer[65536];
    if (p[0].revents) {
      ssize_t n = read(video_, buffer, sizeof buffer);
      // End or error on the video connection stops the pump with done()'s current answer. Errors
      // on the event connection are ignored.
      if (n <= 0) return done();
      video.insert(video.end(), buffer, buffer + n);
      decoder.feed(buffer, size_t(n));
    }
    if (p[1].revents) {
      ssize_t n = read(events_, buffer, sizeof buffer);
      if (n > 0) events.insert(events.end(), buffer, buffer + n);
    }
  }
  return true;
}

void CaptureViewer::close() {
  if (video_ >= 0) ::close(video_);
  if (events_ >= 0) ::close(events_);
  video_ = events_ = -1;
}

size_t CaptureViewer::delimiters() const {
  const auto& t = ACCESS_UNIT_DELIMITER_TRAILER;
  size_t count = 0;
  // The search resumes one byte past each match start, so overlapping trailers would each be
  // counted.
  for (auto it = video.begin(); (it = std::search(it, video.end(), std::begin(t), std::end(t))) != video.end(); ++it)
    ++count;
  return count;
}

}  // namespace tavrin::mirror::test
