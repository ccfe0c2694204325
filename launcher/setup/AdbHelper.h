#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/PortOwner.h"

namespace tavrin {

// Wraps the adb tool shipped beside the host (adbtool/adb). Every operation
// runs the tool once; the helper keeps nothing but the tool's path, so any
// number of threads may use one helper at once.
//
// Every run has a deadline: a query (a listing, a forward, a short shell
// command) gets `query`, a copy to the phone (push, install) `transfer`. A
// run past its deadline is killed and counts as failed.
struct AdbStepTimes {
  std::chrono::milliseconds query{std::chrono::seconds(20)};
  std::chrono::milliseconds transfer{std::chrono::minutes(10)};
};

class AdbHelper {
 public:
  enum class Step { Query, Transfer };

  AdbHelper();  // hostPath("adbtool/adb"), fixed from then on
  explicit AdbHelper(std::string toolPath, AdbStepTimes times = {}) : path_(std::move(toolPath)), times_(times) {}

  const std::string& toolPath() const { return path_; }

  // runTool with the helper's tool and the step's deadline.
  int run(const std::vector<std::string>& args, std::string& output, Step step = Step::Query) const;

  // "devices": the serials of attached phones in state "device", emulators
  // left out. False when the tool fails or says nothing.
  bool listToolDevices(std::vector<std::string>& serials) const;
  // "devices": the tool's output whatever its exit code.
  std::string toolDevicesText() const;
  // "start-server": exit code 0 and an output that is empty or reports success.
  bool startServer() const;
  bool push(const std::string& serial, const std::string& pcFile, const std::string& phonePath) const;
  bool forward(const std::string& serial, int pcPort, int phonePort) const;

  bool hasToolDevice() const;
  bool isUnauthorized() const;
  // The tool tried to start a server and the server could not take its port.
  bool daemonFailedToStart() const;
  // "shell ls /data/local/tmp" does not answer "unknown host service".
  bool hostServicesKnown() const;

  // The process holding the adb server's port (adbServerPort()), 0 for none.
  pid_t findPortOwner() const;
  // The name of a program other than an adb that holds the server's port,
  // empty when an adb, nobody or a process we cannot see holds it.
  std::string otherPortHolder() const;
  // Ends the adb holding the server port and starts the server afresh; see
  // tavrin::repairServer.
  bool repairServer(std::string* holder = nullptr) const;

 private:
  std::string path_;
  AdbStepTimes times_;
};

// The serials a "devices" listing names as attached phones: lines
// "SERIAL<TAB>device", with or without a CR before the LF, whose serial does
// not contain "emulator". False when the text cannot be split into lines.
bool parseToolDevices(const std::string& text, std::vector<std::string>& serials);

// True for the adb tool's words for a server that could not start, with or
// without the closing " *" (Linux builds of adb leave it out).
bool showsFailedDaemonStart(const std::string& text);

// The base name of a process's executable ("adb"); empty when unknown.
std::string programName(pid_t pid);

// findPortOwner, then the owner is ended unless its parent's executable base
// name equals this process's full executable path; then the helper's
// startServer. Only an adb is ended: any other program holding the port is
// left alone, and its name goes to `holder` (when given) so the user can be
// told what to free. False when there is no owner, it is spared or not an
// adb, it cannot be ended, or the server does not start.
bool repairServer(const AdbHelper& adb, uint16_t port, std::string* holder = nullptr);

}  // namespace tavrin
