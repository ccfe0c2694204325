#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "phone/daemon/DaemonCommands.h"

namespace tavrin {

// The capture server and the input daemon, started from the phone directory
// as children of the daemon and stopped by finding them in /proc.
//
// A start of a program whose child from an earlier start still runs ends
// that child first (SIGTERM, SIGKILL after a grace), so repeated starts never
// pile up copies of a program.
class PhonePrograms : public IProgramControl {
 public:
  PhonePrograms();

  // tavrinmirror --s WxH --b BITRATE
  bool startMirror(int32_t width, int32_t height, int32_t bitRate) override;
  // tavrininput PORT
  bool startInput(int32_t port) override;
  // SIGTERM to the program's child of this daemon, else to the first process
  // running the program; true when none runs.
  bool stopMirror() override;
  bool stopInput() override;

  // The children this daemon started that have not been reaped yet.
  struct Children {
    std::mutex mutex;
    std::condition_variable reaped;
    pid_t mirror = 0;  // guarded by mutex; a slot is cleared before its child is reaped
    pid_t input = 0;   // guarded by mutex
  };

 private:
  // Shared with the reaper threads, which may outlive this object at exit.
  std::shared_ptr<Children> children_;
};

}  // namespace tavrin
