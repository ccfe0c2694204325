// libFuzzer target: arbitrary bytes from the phone on the event channel,
// through a real loopback connection into EventListener, which is registered
// for types 1 and 2. What it dispatches must be exactly what a plain reading
// of the bytes gives: every whole message of those types in order, with its
// payload, up to the first length that cannot be (then the channel is
// refused and closed), and nothing of a message cut off by the end.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "client/net/EventListener.h"
#include "platform/UniqueFd.h"
#include "tests/support/TestNet.h"

using namespace tavrin;
using namespace std::chrono_literals;

namespace {

using Message = std::pair<int32_t, std::vector<uint8_t>>;

void check(bool ok) {
  if (!ok) std::abort();
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The channel, told when its reader has seen the end of the stream.
class Channel : public EventListener, public IListenerCallback {
 public:
  void onMessage(int32_t type) override { got.emplace_back(type, payload()); }
  void onDisconnected(int) override {
    std::lock_guard lock(m_);
    ended_ = true;
    cv_.notify_all();
  }
  // Bounded: a reader that neither ends nor refuses is a finding too.
  bool waitDone() {
    std::unique_lock lock(m_);
    for (int i = 0; i < 5000 && !ended_ && !refused(); ++i) cv_.wait_for(lock, 1ms);
    return ended_ || refused();
  }
  std::vector<Message> got;  // written by the reader thread until it is done

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool ended_ = false;
};

struct Expected {
  std::vector<Message> messages;
  bool refused = false;
};

Expected readPlainly(const uint8_t* data, size_t size) {
  Expected e;
  size_t at = 0;
  while (size - at >= EventListener::HEADER_SIZE) {
    const uint32_t length = le32(data + at);
    const int32_t type = static_cast<int32_t>(le32(data + at + 4));
    if (length < EventListener::HEADER_SIZE || length > EventListener::MAX_MESSAGE) {
      e.refused = true;
      break;
    }
    if (size - at < length) break;
    if (type == 1 || type == 2)
      e.messages.emplace_back(type, std::vector<uint8_t>(data + at + 8, data + at + length));
    at += length;
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;  // stays inside the socket buffers
  static test::Listener phone;
  check(phone.ok());

  Expected want = readPlainly(data, size);
  Channel channel;
  channel.registerListener(2, &channel);
  check(channel.connect("127.0.0.1", &channel, phone.port()).ok());
  UniqueFd fd(phone.accept(5s));
  check(bool(fd));
  // A refused channel closes early and may cut this short.
  if (size > 0) test::sendAll(fd.get(), data, size);
  shutdown(fd.get(), SHUT_WR);
  check(channel.waitDone());
  check(channel.refused() == want.refused);
  check(channel.got == want.messages);
  // Reset rather than closed, so no connection lingers in TIME_WAIT over a
  // long run and the ephemeral ports last.
  linger reset{1, 0};
  setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  return 0;
}
