#include "phone/mirror/ScreenRecordSession.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "phone/mirror/DumpsysDisplay.h"
#include "phone/mirror/EventSender.h"
#include "phone/mirror/MirrorLog.h"
#include "phone/mirror/StreamFraming.h"
#include "platform/Process.h"

namespace tavrin::mirror {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int32_t DEFAULT_SCREENRECORD_BIT_RATE = 4500000;
// How often dumpsys is asked for the rotation; it costs the phone a process.
constexpr auto ROTATION_INTERVAL = 400ms;
// A pass without a picture re-sends the SPS, which also finds a lost client.
constexpr auto IDLE_RESEND = 250ms;
// A recorder that keeps ending at once (missing, refusing the size) is given
// up on after this many tries in a row.
constexpr int MAX_QUICK_EXITS = 5;
constexpr auto QUICK_EXIT = 1s;

bool startsPicture(const uint8_t* nal, size_t size) {
  if (size < 2) return false;
  int type = nal[0] & 0x1F;
  // first_mb_in_slice == 0 is ue(v) "1": the first bit after the header.
  return (type == 1 || type == 5) && (nal[1] & 0x80);
}

bool isSlice(const uint8_t* nal, size_t size) {
  int type = size ? nal[0] & 0x1F : 0;
  return type >= 1 && type <= 5;
}

// A child with its standard output on a pipe and nothing on its input.
std::optional<Process> spawnWithPipe(const std::string& path, const std::vector<std::string>& args) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  SpawnOptions options;
  options.nullInput = true;
  options.output = SpawnOptions::Output::Pipe;
  int error = 0;
  return Process::spawn(argv, options, error);
}

// Ends a child that may not want to end: SIGINT lets screenrecord finish its
// file, SIGKILL after a second.
void endChild(Process& child) { child.stop(SIGINT, 1s); }

// `dumpsys display`, read whole within two seconds.
std::optional<DumpsysDisplay> queryDisplay() {
  std::optional<Process> dumpsys = spawnWithPipe(dumpsysPath(), {"display"});
  if (!dumpsys) return std::nullopt;
  std::string text;
  char buffer[8192];
  for (auto end = Clock::now() + 2s; Clock::now() < end;) {
    pollfd p{dumpsys->output(), POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(dumpsys->output(), buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  dumpsys->closeOutput();
  endChild(*dumpsys);
  return parseDumpsysDisplay(text);
}

class RotationWatcher {
 public:
  explicit RotationWatcher(uint8_t initial) : rotation_(initial), thread_([this] { loop(); }) {}
  ~RotationWatcher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  uint8_t rotation() const { return rotation_; }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, ROTATION_INTERVAL, [this] { return stop_; })) {
      lock.unlock();
      if (auto info = queryDisplay()) rotation_ = info->rotation;
      lock.lock();
    }
  }
  std::atomic<uint8_t> rotation_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

class Recorder {
 public:
  ~Recorder() { stop(); }
  bool start(VideoSize size, int32_t bitRate) {
    stop();
    MIRROR_LOG("screenrecord %dx%d bitRate:%d", size.width, size.height, bitRate);
    child_ = spawnWithPipe(screenRecordPath(), screenRecordArguments(size, bitRate));
    started_ = Clock::now();
    return child_.has_value();
  }
  void stop() {
    if (!child_) return;
    child_->closeOutput();
    endChild(*child_);
    child_.reset();
  }
  int fd() const { return child_ ? child_->output() : -1; }
  bool ranBriefly() const { return Clock::now() - started_ < QUICK_EXIT; }

 private:
  std::optional<Process> child_;
  Clock::time_point started_;
};

}  // namespace

std::vector<std::string> screenRecordArguments(VideoSize size, int32_t bitRate) {
  return {"--output-format=h264", "--size",
          std::to_string(size.width) + "x" + std::to_string(size.height), "--bit-rate",
          std::to_string(bitRate), "-"};
}

void PictureCutter::append(const uint8_t* data, size_t size) {
  buffer_.insert(buffer_.end(), data, data + size);
}

std::vector<std::vector<uint8_t>> PictureCutter::take(bool pipeEmpty) {
  static constexpr uint8_t START[4] = {0, 0, 0, 1};
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<NalUnitSpan> units = splitAnnexB(buffer_.data(), buffer_.size());
  std::vector<uint8_t> current;
  bool hasSlice = false;
  size_t consumed = 0;
  for (size_t i = 0; i < units.size(); ++i) {
    // The last unit may still be growing unless the pipe is drained; its
    // header already tells whether it opens the next picture.
    const bool growing = !pipeEmpty && i + 1 == units.size();
    const NalUnitSpan& u = units[i];
    const uint8_t* nal = buffer_.data() + u.payload;
    const size_t size = u.end - u.payload;
    if (size == 0) continue;
    const int type = nal[0] & 0x1F;
    const bool slice = isSlice(nal, size);
    // After a slice, a first slice or any of these units opens the next picture.
    const bool opensPicture = slice ? startsPicture(nal, size)
                                    : (type >= 6 && type <= 9) || (type >= 14 && type <= 18);
    if (hasSlice && opensPicture) {
      pictures.push_back(std::move(current));
      current.clear();
      hasSlice = false;
      consumed = u.start;
    }
    if (growing) break;
    std::vector<uint8_t>* target = type == 7 ? &sps_ : type == 8 ? &pps_ : nullptr;
    if (target) {
      target->assign(std::begin(START), std::end(START));
      target->insert(target->end(), nal, nal + size);
    } else if (type != 9) {
      current.insert(current.end(), std::begin(START), std::end(START));
      current.insert(current.end(), nal, nal + size);
    }
    hasSlice = hasSlice || slice;
  }
  if (pipeEmpty && hasSlice) {
    pictures.push_back(std::move(current));
    consumed = buffer_.size();
  }
  // A stream that never shows a start code is not H.264; don't hoard it.
  if (units.empty() && buffer_.size() > (1u << 20)) consumed = buffer_.size();
  buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(consumed));
  return pictures;
}

std::string screenRecordPath() {
  const char* path = std::getenv("TAVRIN_SCREENRECORD");
  return path && *path ? path : "/system/bin/screenrecord";
}

void runScreenRecordSession(ISocketServer& videoServer, EventSender& events, const MirrorOptions& options,
                            bool delimiter) {
  MIRROR_LOG("init tavrin mirror (screenrecord)...");
  DumpsysDisplay display = queryDisplay().value_or(DumpsysDisplay{});
  const int32_t bitRate = options.bitRate > 0 ? options.bitRate : DEFAULT_SCREENRECORD_BIT_RATE;
  uint8_t orientation = display.rotation;
  // The launcher sends -1x-1 for "the display's own size".
  const bool requested = options.requestedWidth > 0 && options.requestedHeight > 0;
  auto sizeNow = [&] {
    return chooseVideoSize(requested ? options.requestedWidth : 0,
                           requested ? options.requestedHeight : 0, display.width, display.height,
                           orientation);
  };
  VideoSize size = sizeNow();
  if (size.width <= 0 || size.height <= 0) {
    // Without a size from the phone or the client the recorder picks its own.
    MIRROR_LOG("display size unknown, using 720x1280");
    display.width = 720;
    display.height = 1280;
    size = sizeNow();
  }
  Recorder recorder;
  if (!recorder.start(size, bitRate)) {
    MIRROR_LOG("can not start %s", screenRecordPath().c_str());
    return;
  }
  RotationWatcher watcher(orientation);
  PictureCutter cutter;
  auto lastSent = Clock::now();
  int quickExits = 0;
  std::vector<uint8_t> chunk(1 << 16);
  auto sendPictures = [&](PictureCutter& from, bool pipeEmpty) {
    for (const auto& picture : from.take(pipeEmpty)) {
      std::vector<uint8_t> wire =
          framePicture(from.sps(), from.pps(), picture.data(), picture.size(), delimiter);
      if (videoServer.send(wire.data(), wire.size()) < 0) {
        MIRROR_LOG("client gone");
        return false;
      }
      lastSent = Clock::now();
    }
    return true;
  };
  for (;;) {
    if (watcher.rotation() != orientation) {
      orientation = watcher.rotation();
      MIRROR_LOG("display rorate:%d", int(orientation));
      events.sendRotation(orientation);
      cutter = PictureCutter();
      if (!recorder.start(size = sizeNow(), bitRate)) return;
    }
    pollfd p{recorder.fd(), POLLIN, 0};
    int ready = poll(&p, 1, 50);
    if (ready > 0) {
      ssize_t n = read(recorder.fd(), chunk.data(), chunk.size());
      if (n <= 0) {
        if (!sendPictures(cutter, true)) return;
        // Some phones stop the recorder after a few minutes: start the next
        // one at once; the client keeps the stored parameter sets meanwhile.
        quickExits = recorder.ranBriefly() ? quickExits + 1 : 0;
        if (quickExits >= MAX_QUICK_EXITS) {
          MIRROR_LOG("screenrecord keeps ending, giving up");
          return;
        }
        if (quickExits) std::this_thread::sleep_for(200ms);
        MIRROR_LOG("screenrecord ended, restarting");
        if (!recorder.start(size, bitRate)) return;
        continue;
      }
      cutter.append(chunk.data(), size_t(n));
      pollfd again{recorder.fd(), POLLIN, 0};
      if (!sendPictures(cutter, poll(&again, 1, 0) == 0)) return;
    }
    if (Clock::now() - lastSent >= IDLE_RESEND && !cutter.sps().empty()) {
      if (videoServer.send(cutter.sps().data(), cutter.sps().size()) < 0) {
        MIRROR_LOG("client gone");
        return;
      }
      lastSent = Clock::now();
    }
  }
}

}  // namespace tavrin::mirror
