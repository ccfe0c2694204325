#pragma once

#include <atomic>
#include <functional>
#include <optional>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "client/video/AccessUnitSplitter.h"
#include "client/video/FrameQueue.h"
#include "client/net/IIoCallback.h"
#include "client/net/TcpClient.h"
#include "client/video/VideoDecoder.h"
#include "common/Ports.h"

namespace tavrin {

// Owns the video connection. On the connection's reader thread it cuts the
// H.264 byte stream into access units, decodes them and pushes every picture
// into the frame queue it is given. When the server closes the stream it posts
// EVT_STREAM_CLOSED (data1 = 1) once; the pictures already queued stay.
//
// Main thread:
//   FrameProducer producer(queue);
//   if (!producer.start(host)) ...   // no server: the session fails
//   ...
//   producer.stop();                 // joins the reader, frees the queue's records
class FrameProducer : public IIoCallback {
 public:
  explicit FrameProducer(FrameQueue& queue);
  ~FrameProducer() override;
  FrameProducer(const FrameProducer&) = delete;
  FrameProducer& operator=(const FrameProducer&) = delete;

  // Decoder, queue records, connection to host:port and reader thread; a
  // failure says which step failed and why.
  NetStatus start(const char* host, int port = VIDEO_PORT);
  // Shown every access unit on the reader thread before it is decoded (a
  // recording); set before start.
  void setUnitHook(std::function<void(const AccessUnit&)> hook) { unitHook_ = std::move(hook); }
  // Asked while start's connect waits; yes gives it up.
  void setConnectCancel(std::function<bool()> cancelled) { client_.setConnectCancel(std::move(cancelled)); }
  // Ends the reader, closes the connection and the decoder, frees the records.
  void stop();

  // The reader's data path without the socket: the decoder and the queue
  // records (what start does before connecting), then bytes as they arrive.
  bool prepare();
  void feed(const uint8_t* data, size_t size);

  // A stream that ends before its first byte (a forward whose far end was
  // not listening yet) posts nothing while this is on; closedEarly() says so.
  void setQuietEarlyClose(bool quiet) { quietEarlyClose_ = quiet; }
  bool receivedData() const { return receivedData_.load(); }
  bool closedEarly() const { return closedEarly_.load(); }

  void onConnected() override {}
  void onDataReady() override;
  void onStopped() override {}
  void onDisconnected(int reason) override;

 private:
  FrameQueue& queue_;
  bool prepared_ = false;
  VideoDecoder decoder_;
  std::optional<AccessUnitSplitter> splitter_;  // made anew per stream
  AccessUnitSplitter::Overflows logged_;  // overflows already written to the log
  std::vector<uint8_t> readBuffer_;
  std::atomic<bool> quietEarlyClose_{false};
  std::atomic<bool> receivedData_{false};
  std::atomic<bool> closedEarly_{false};
  std::function<void(const AccessUnit&)> unitHook_;
  TcpClient client_;  // last: its reader thread calls into the members above
};

}  // namespace tavrin
