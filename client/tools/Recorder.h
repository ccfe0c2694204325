#pragma once

// Writes the phone's H.264 into a Matroska (.mkv) or MP4 (.mp4) file as it
// arrives, without decoding it: each access unit the video splitter cuts
// becomes one packet, stamped with its arrival time. The file is written so
// that whatever has reached the disk plays to its end when the client is
// killed: Matroska's clusters are closed at every picture, MP4 is written as
// fragments of one picture each. A new picture size (the phone turned) ends
// the file and continues in a numbered next one: NAME-2.mkv, NAME-3.mkv...
//
// Threads: start and stop on the main thread, write on the video reader
// thread; one lock guards the muxer. A failed write (a full disk, a folder
// gone) stops the recording; the caller learns it from failed().

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;

namespace tavrin {

struct AccessUnit;

class Recorder {
 public:
  using Clock = std::chrono::steady_clock;

  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // True when `path` names a container we write (.mkv or .mp4, any case).
  static bool supportedName(const std::string& path);

  // Starts a recording into `path`; the file is made at the first key frame.
  // False (and nothing recording) for a name of another kind.
  bool start(const std::string& path);
  // Ends the file properly. The files written, in order.
  std::vector<std::string> stop();
  bool recording() const;

  // One access unit as the splitter cut it (SPS and PPS in front).
  void write(const AccessUnit& unit, Clock::time_point arrival);

  // Set once a write or a file creation failed; the recording has then
  // stopped. The reason, for a notice.
  bool failed() const { return failed_.load(); }
  std::string failure() const;
  // Clears the failure flag after the notice was shown.
  void acknowledgeFailure() { failed_ = false; }

 private:
  // Under lock_.
  bool openFile(const uint8_t* unit, size_t size, int width, int height);
  void closeFile();
  void fail(const std::string& why);
  std::string nextPath();

  mutable std::mutex lock_;
  std::string base_;               // guarded by lock_
  bool active_ = false;            // guarded by lock_
  AVFormatContext* muxer_ = nullptr;  // guarded by lock_
  int width_ = 0, height_ = 0;     // guarded by lock_: the open file's picture size
  int fileCount_ = 0;              // guarded by lock_
  std::vector<std::string> files_;  // guarded by lock_
  Clock::time_point origin_;       // guarded by lock_: time 0 of the recording
  int64_t lastPts_ = -1;           // guarded by lock_
  std::string failure_;            // guarded by lock_
  std::atomic<bool> failed_{false};
};

// The picture size an access unit's SPS gives (cropping applied); false when
// it holds no SPS the parser takes.
bool pictureSizeOf(const uint8_t* unit, size_t size, int* width, int* height);

}  // namespace tavrin
