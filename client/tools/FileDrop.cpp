/*
 * Sends a file dropped on the window to the phone through adb. A package (a name ending in .apk,
 * in any case) is pushed to a fixed path, installed with pm install -r, then removed; any other
 * file is pushed to /sdcard/Download/. Drops are queued under a mutex and handled one at a time by
 * a single worker thread, so adb never runs on the caller's thread. Results reach the user only
 * through the notice callback, and the destructor lets the worker finish queued drops before
 * joining.
 */
#include "client/tools/FileDrop.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <strings.h>

#include "platform/Process.h"

namespace tavrin {
namespace {

// 8 MiB; files at least this large get a notice before adb starts, since the push can take a
// while.
constexpr off_t LARGE_FILE = 8 << 20;

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isPackage(const std::string& name) {
  // The size check keeps a bare ".apk" from counting as a package; the case-blind compare lets
  // "App.APK" install.
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".apk") == 0;
}

// The last line that says what went wrong, else the last line.
std::string reasonIn(const std::string& output) {
  std::string last, failure;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos) {
      line.erase(0, first);
      last = line;
      // "rror" matches both "Error" and "error"; a later matching line replaces an earlier one, so
      // the last failure line wins.
      if (line.find("Failure") != std::string::npos || line.find("rror") != std::string::npos) failure = line;
    }
    start = end + 1;
  }
  return failure.empty() ? last : failure;
}

}  // namespace

DropPlan planDrop(const std::string& file) {
  DropPlan plan;
  plan.name = baseName(file);
  plan.install = isPackage(plan.name);
  if (plan.install) {
    plan.steps = {{"push", file, DROP_PACKAGE_PATH},
                  {"shell", "pm", "install", "-r", DROP_PACKAGE_PATH},
                  {"shell", "rm", "-f", DROP_PACKAGE_PATH}};
  } else {
    plan.steps = {{"push", file, "/sdcard/Download/" + plan.name}};
  }
  return plan;
}

std::string installOutcome(const std::string& name, int status, const std::string& output) {
  // A zero exit status alone is not taken as success; the output must also contain "Success".
  if (status == 0 && output.find("Success") != std::string::npos) return "Installed " + name;
  std::string reason = reasonIn(output);
  return "Not installed " + name + ": " + (reason.empty() ? "the phone did not answer" : reason);
}

int runCaptured(const std::vector<std::string>& argv, std::string* output) {
  SpawnOptions options;
  options.nullInput = true;
  options.output = SpawnOptions::Output::PipeBoth;
  int error = 0;
  std::optional<Process> child = Process::spawn(argv, options, error);
  if (!child) return -1;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(child->output(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Reading to end of output before waiting keeps a talkative child from blocking on a full
    // pipe.
    if (n <= 0) break;
    if (output) output->append(buffer, size_t(n));
  }
  child->closeOutput();
  int status = child->wait();
  // A child killed by a signal gives -1, the same as a failed spawn.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

FileDrop::FileDrop(std::string adbTool, bool overUsb, Notice notice)
    : adb_(std::move(adbTool)), overUsb_(overUsb), notice_(std::move(notice)) {}

FileDrop::~FileDrop() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

bool FileDrop::onDropFile(const char* path) {
  if (!overUsb_) {
    notice_("Installing or copying a file needs the phone on the USB cable");
    return true;
  }
  {
    std::lock_guard lock(mutex_);
    waiting_.emplace_back(path);
    // The worker starts on the first drop, under the lock so that two drops cannot start two
    // threads.
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
  }
  wake_.notify_one();
  return true;
}

void FileDrop::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !waiting_.empty(); });
    // Drops already taken are still sent when the window closes.
    if (waiting_.empty()) return;
    std::string file = std::move(waiting_.front());
    waiting_.pop_front();
    // The lock is released during adb so new drops can queue meanwhile.
    lock.unlock();
    handle(file);
    lock.lock();
  }
}

void FileDrop::handle(const std::string& file) {
  const DropPlan plan = planDrop(file);
  struct stat info {};
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    notice_("Only files can be sent to the phone: " + plan.name);
    return;
  }
  if (info.st_size >= LARGE_FILE)
    notice_((plan.install ? "Installing " : "Copying ") + plan.name + " (" +
            std::to_string((info.st_size + (1 << 19)) >> 20) + " MB)...");
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    std::vector<std::string> argv{adb_};
    argv.insert(argv.end(), plan.steps[i].begin(), plan.steps[i].end());
    std::string output;
    int status = runCaptured(argv, &output);
    // Step 1 is pm install; its result is reported here and does not stop the removal step.
    if (plan.install && i == 1) {
      notice_(installOutcome(plan.name, status, output));
      continue;  // the copy on the phone goes either way
    }
    if (status != 0) {
      std::string reason = reasonIn(output);
      notice_("Not sent " + plan.name + ": " + (reason.empty() ? "adb failed" : reason));
      return;
    }
  }
  if (!plan.install) notice_("Copied " + plan.name + " to /sdcard/Download/");
}

}  // namespace tavrin
