/*
 * Sets up and drives a full reconnection scenario: two Xvfb displays, a private adb server, a
 * simulated phone attached to it, and a home folder of links to the built programs with its own
 * Config.ini. start runs tavrin with an environment that points config, state, data, log, sysfs
 * and device roots into the rig's temporary folders, then waits for the first picture. unplug and
 * plug detach and reattach the phone, and plug also writes a byte to the arrival FIFO. Progress is
 * read from tavrin's output, collected in output_, and from the client's .waits log.
 */
#include "launcher/tests/ReconnectRig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/x11/X11Window.h"

namespace tavrin::test {

namespace {

using namespace std::chrono_literals;

const std::string BIN = TAVRIN_BIN_DIR;
// The client's single-instance lock in its runtime folder.
constexpr const char* INSTANCE_LOCK = "{678E7E53-D8DE-4B76-8007-64121773B8FE}.lock";

}  // namespace

// Each failing step records why in skip_ and returns early, leaving later members such as adb_ or
// phone_ unset. The other methods dereference them, so they need ok() to be true.
ReconnectRig::ReconnectRig(std::vector<std::string> tavrinArgs) : args_(std::move(tavrinArgs)) {
  if (!desktop_.ok() || !phoneScreen_.ok()) {
    skip_ = "Xvfb did not start";
    return;
  }
  adb_ = std::make_unique<AdbServer>();
  if (!adb_->ok()) {
    skip_ = "adb server: " + adb_->error();
    return;
  }
  // The synthetic display moves all the time, so a fresh picture is always
  // on its way; taps land on the phone's X display.
  SimulatedPhone::Options options;
  options.display = phoneScreen_.display();
  options.displaySockets = phoneScreen_.socketDir();
  options.env = {"TAVRIN_CAPTURE=test", "TAVRIN_LOG_DIR=" + logs_.path()};
  phone_ = std::make_unique<SimulatedPhone>(options);
  if (!phone_->ok()) {
    skip_ = phone_->skipReason();
    return;
  }
  if (!phone_->attach(*adb_)) {
    skip_ = "the adb server did not list the simulated phone";
    return;
  }
  // The host folder: the build's programs with a Config.ini of our own.
  for (const auto& entry : std::filesystem::directory_iterator(BIN)) {
    if (entry.path().filename() == "Config.ini") continue;
    std::filesystem::create_symlink(entry.path(), home_.file(entry.path().filename()));
  }
  writeFile(home_.file("Config.ini"),
            "[DEFAULT]\nDefaultVideoWidth=720\nDefaultVideoHeight=1280\nDefaultVideoBitrate=2000000\n");
  fifo_ = work_.file("arrivals");
  // Passed to tavrin as TAVRIN_ARRIVAL_FIFO; plug writes to it.
  mkfifo(fifo_.c_str(), 0600);
  std::filesystem::create_directories(work_.file("sys/bus/usb/devices"));
}

ReconnectRig::~ReconnectRig() {
  // Closing the window lets tavrin end by itself; if it has not ended after 15 s it is killed.
  if (tavrin_.pid() > 0 && tavrin_.running()) {
    closeClientWindow();
    if (!tavrin_.wait(15s)) tavrin_.kill();
  }
}

bool ReconnectRig::start(std::chrono::milliseconds timeout) {
  std::map<std::string, std::string> env = adb_->env();
  // map::insert keeps any key adb's environment already holds; only missing keys are added.
  env.insert({{"TAVRIN_HOME", home_.path()},
              {"DISPLAY", desktop_.display()},
              {"XDG_RUNTIME_DIR", runtime_.path()},
              // Key maps saved and logs kept stay in the rig.
              {"XDG_CONFIG_HOME", work_.file("config")},
              {"XDG_STATE_HOME", work_.file("state")},
              {"XDG_DATA_HOME", work_.file("data")},
              {"TAVRIN_LOG_DIR", logs_.path()},
              {"TAVRIN_ARRIVAL_FIFO", fifo_},
              {"TAVRIN_SYSFS_ROOT", work_.file("sys")},
              {"TAVRIN_DEV_ROOT", work_.file("dev")}});
  std::vector<std::string> argv{BIN + "/tavrin"};
  argv.insert(argv.end(), args_.begin(), args_.end());
  // The launcher gives the client's window 20 s to show; on a very busy
  // machine the client can be slower than that, and tavrin then ends and
  // leaves it. Such a start is not what is tested here: it is tried again.
  for (int attempt = 0; attempt < 6; ++attempt) {
    output_.clear();
    if (!tavrin_.start(argv, env)) return false;
    // Any picture counts here, since time_point{} is the clock's epoch and every shown time is at
    // or after it.
    if (waitOutput("mirroring window open", timeout))
      return waitFreshPicture(Clock::time_point{}, timeout).has_value();
    // Any failure other than the window timeout ends start at once.
    if (output_.find("did not open") == std::string::npos) return false;
    // After a slow window, tavrin is allowed to end, and the client it left behind is closed until
    // the instance lock is free, so the next attempt does not meet a running client.
    tavrin_.wait(30s);
    auto deadline = Clock::now() + 30s;
    while (!clientGone() && Clock::now() < deadline) {
      closeClientWindow();
      std::this_thread::sleep_for(100ms);
    }
    if (!clientGone()) return false;
  }
  // Reached only when all six attempts hit the window timeout.
  windowTooSlow_ = true;
  return false;
}

bool ReconnectRig::unplug() {
  // The phone's programs are ended only once adb has dropped the phone; if detach fails, nothing
  // is ended.
  if (!phone_->detach(*adb_)) return false;
  phone_->endPrograms();
  return true;
}

int ReconnectRig::endPhoneProgram(const std::string& name) {
  // Identifies a process's PID namespace by the text of its /proc/PID/ns/pid link; an unreadable
  // link gives empty text.
  auto pidSpace = [](pid_t pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/ns/pid", error).string();
  };
  const std::string phoneSpace = pidSpace(phone_->pid());
  // Returns 0 when the phone's namespace cannot be read or equals this process's own, so programs
  // outside the phone are never matched.
  if (phoneSpace.empty() || phoneSpace == pidSpace(getpid())) return 0;
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    // Non-numeric /proc entries such as "self" give 0 from atoi and are skipped.
    pid_t pid = pid_t(std::atoi(entry.path().filename().c_str()));
    if (pid <= 0 || pidSpace(pid) != phoneSpace) continue;
    std::string comm = readFile("/proc/" + std::to_string(pid) + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm == name) found.push_back(pid);
  }
  for (pid_t pid : found) kill(pid, SIGKILL);
  // The phone's daemon reaps them.
  auto deadline = Clock::now() + 5s;
  for (pid_t pid : found)
    while (kill(pid, 0) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return int(found.size());
}

void ReconnectRig::turn(int rotation) {
  writeFile(phone_->sandbox() + "/test-rotation", std::to_string(rotation) + "\n");
  std::filesystem::create_directories(phone_->root() + "/data/system");
  writeFile(phone_->root() + "/data/system/orientation", std::to_string(rotation) + "\n");
}

ReconnectRig::Clock::time_point ReconnectRig::plug() {
  phone_->attach(*adb_);
  // Taken after adb has the phone again and before the arrival is announced, the moment later
  // pictures are measured from.
  auto back = Clock::now();
  // As the USB device monitor reports a device plugged in.
  int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    (void)!write(fd, "a", 1);
    close(fd);
  }
  return back;
}

std::optional<ReconnectRig::Clock::time_point> ReconnectRig::waitFreshPicture(Clock::time_point since,
                                                                           std::chrono::milliseconds timeout) {
  // One line per shown picture: "<ms of CLOCK_MONOTONIC> <µs waited>".
  const long long sinceMs = std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count();
  const std::string waits = logs_.file("TavrinMirrorClient.waits");
  auto deadline = Clock::now() + timeout;
  // Offset just past the last complete line read, so each reopen of the file resumes there.
  std::streamoff read = 0;
  while (Clock::now() < deadline) {
    std::ifstream in(waits);
    if (in) {
      in.seekg(read);
      std::string line;
      while (std::getline(in, line)) {
        // A final line without a newline sets eof; its offset is not saved, so it is read again
        // whole on a later pass.
        if (in.eof()) break;  // a line still being written
        read = in.tellg();
        long long shownMs = 0;
        if (sscanf(line.c_str(), "%lld", &shownMs) == 1 && shownMs >= sinceMs)
          return Clock::time_point(std::chrono::milliseconds(shownMs));
      }
    }
    // Meanwhile what tavrin says is kept.
    readOutput(20ms);
  }
  return std::nullopt;
}

void ReconnectRig::readOutput(std::chrono::milliseconds timeout) {
  if (auto line = tavrin_.readLine(timeout)) output_ += *line + "\n";
}

bool ReconnectRig::waitOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    // Reads at most 200 ms at a time, adding at most one line, so the text and the deadline are
    // checked between reads.
    readOutput(std::min<std::chrono::milliseconds>(left, 200ms));
  }
  return true;
}

unsigned long ReconnectRig::clientWindow() {
  X11Display x(desktop_.display());
  auto found = x.findWindows("Tavrin", "SDL_app");
  return found.empty() ? 0 : found.front();
}

bool ReconnectRig::clientGeometry(int& x, int& y, int& width, int& height) {
  X11Display display(desktop_.display());
  auto found = display.findWindows("Tavrin", "SDL_app");
  X11Display::Geometry g;
  if (found.empty() || !display.geometry(found.front(), g)) return false;
  x = g.x, y = g.y, width = g.width, height = g.height;
  return true;
}

void ReconnectRig::closeClientWindow() {
  X11Display x(desktop_.display());
  for (unsigned long w : x.findWindows("Tavrin", "SDL_app")) x.closeWindow(w);
}

std::optional<int> ReconnectRig::waitTavrin(std::chrono::milliseconds timeout) {
  // After the wait, lines still pending are gathered until 100 ms pass with none.
  auto status = tavrin_.wait(timeout);
  // What it said last.
  while (auto line = tavrin_.readLine(100ms)) output_ += *line + "\n";
  return status;
}

bool ReconnectRig::clientGone() {
  // A missing lock file counts as no client. Otherwise a running client holds the lock and the
  // non-blocking flock fails; a lock taken here is released by close.
  int fd = open((runtime_.path() + "/" + INSTANCE_LOCK).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

bool ReconnectRig::screenshot(const std::string& png) {
  // One frame of the whole 1280x1024 desktop; false on any ffmpeg failure or after 20 s.
  return runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x1024", "-i",
                     desktop_.display(), "-frames:v", "1", png},
                    nullptr, 20s) == 0;
}

std::string ReconnectRig::clientLog() const {
  return readFile(logs_.file("TavrinMirrorClient.log")) + "-- phone:\n" + readFile(logs_.file("MirrorDebugLog.log")) +
         readFile(logs_.file("MavekLog.log")) + "-- input daemon:\n" + readFile(logs_.file("tavrininput.log"));
}

}  // namespace tavrin::test
