#pragma once

// `tavrin` mirroring a simulated phone on a private adb server, with the
// client's window on a private X display, and the means to pull the phone's
// cable and plug it back: shared by the reconnection tests and benchmark.
//
//   test::ReconnectRig rig;
//   if (!rig.ok()) skip(rig.skipReason());
//   rig.start();                        // tavrin, until the first picture shows
//   rig.unplug();                       // adb transport gone, phone programs ended
//   auto back = rig.plug();             // adb again, an arrival notification
//   rig.waitFreshPicture(back, 20s);    // the same window shows the phone again

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/simphone/SimPhoneFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace tavrin::test {

class ReconnectRig {
 public:
  using Clock = std::chrono::steady_clock;

  // `tavrinArgs`: options after `tavrin`.
  explicit ReconnectRig(std::vector<std::string> tavrinArgs = {});
  ~ReconnectRig();

  bool ok() const { return skip_.empty(); }
  const std::string& skipReason() const { return skip_; }

  // Starts tavrin; true once its window shows a picture.
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  // start failed only because tavrin never saw the window in time, each try.
  bool windowTooSlow() const { return windowTooSlow_; }
  // The phone's adb transport taken away and its programs ended.
  bool unplug();
  // Ends the phone's programs called `name` (as a crash would), the phone
  // staying plugged in; returns how many were ended.
  int endPhoneProgram(const std::string& name);
  // Turns the phone (0 to 3) while it is away: its display and the reported orientation.
  void turn(int rotation);
  // The transport back and a USB arrival told; the moment it was back.
  Clock::time_point plug();
  // The first picture shown at or after `since`, or nothing by the deadline.
  std::optional<Clock::time_point> waitFreshPicture(Clock::time_point since, std::chrono::milliseconds timeout);
  // Waits for a line of tavrin's output containing `text`.
  bool waitOutput(const std::string& text, std::chrono::milliseconds timeout);

  // The client's window on the desktop (0 when none).
  unsigned long clientWindow();
  // Window geometry, x y width height.
  bool clientGeometry(int& x, int& y, int& width, int& height);
  void closeClientWindow();
  // tavrin's exit status.
  std::optional<int> waitTavrin(std::chrono::milliseconds timeout);
  // True when no client holds the instance lock of this rig's runtime folder.
  bool clientGone();
  // Saves a PNG of the desktop.
  bool screenshot(const std::string& png);

  const std::string& output() const { return output_; }
  std::string clientLog() const;
  const std::string& desktopDisplay() const { return desktop_.display(); }
  const std::string& phoneDisplay() const { return phoneScreen_.display(); }

 private:
  void readOutput(std::chrono::milliseconds timeout);

  Xvfb desktop_{1280, 1024};
  Xvfb phoneScreen_{1080, 1920};
  std::unique_ptr<AdbServer> adb_;
  std::unique_ptr<SimulatedPhone> phone_;
  TempDir home_, runtime_, logs_, work_;
  std::string fifo_;
  ChildProcess tavrin_;
  std::vector<std::string> args_;
  std::string output_;
  std::string skip_;
  bool windowTooSlow_ = false;
};

}  // namespace tavrin::test
