#pragma once

// A file dropped on the window goes to the phone over USB: an .apk is
// installed (pushed, then "pm install -r"), anything else is copied into
// /sdcard/Download/. The adb tool beside the client does the work, on a
// thread of its own, one drop after the other; it names the phone through
// ANDROID_SERIAL, which the launcher sets. Over Wi-Fi there is no adb: a
// notice says so.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavrin {

// The adb tool's calls for one dropped file, in order.
struct DropPlan {
  bool install = false;
  std::string name;  // the file's base name
  std::vector<std::vector<std::string>> steps;
};
// Where a dropped .apk waits on the phone while it is installed.
constexpr const char* DROP_PACKAGE_PATH = "/data/local/tmp/tavrin-drop.apk";
DropPlan planDrop(const std::string& file);

// The notice after the install step ran with `status` and printed `output`:
// "Installed NAME", or the phone's own reason ("Failure [...]").
std::string installOutcome(const std::string& name, int status, const std::string& output);

class FileDrop {
 public:
  using Notice = std::function<void(const std::string&)>;  // from any thread
  // `adbTool`: the adb program; `overUsb`: whether adb reaches the phone.
  FileDrop(std::string adbTool, bool overUsb, Notice notice);
  ~FileDrop();  // waits for the drops still running
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

  // A file dropped on the window; true when it was taken.
  bool onDropFile(const char* path);

 private:
  void work();
  void handle(const std::string& file);

  std::string adb_;
  bool overUsb_;
  Notice notice_;
  // Drops wait here in the order they came; one worker, started with the
  // first drop, sends them one after the other.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> waiting_;
  bool ending_ = false;
  std::thread worker_;
};

// Runs a program with its output (standard output and error) captured;
// its exit status, -1 when it could not run.
int runCaptured(const std::vector<std::string>& argv, std::string* output);

}  // namespace tavrin
