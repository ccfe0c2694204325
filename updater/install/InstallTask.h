#pragma once

#include <string>
#include <vector>

#include "updater/base/Signal.h"
#include "updater/download/ThreadPool.h"

namespace tavrin {

class CConfigMaster;

// Longest command line a package is started with, terminator included.
constexpr size_t MAX_INSTALL_COMMAND = 260;

// The command line a package runs with: "path" ARGS, or "path" alone.
// Empty when it would not fit MAX_INSTALL_COMMAND (a cut line would run
// something else).
std::string installCommandLine(const std::string& path, const std::string& installCmd);

// The arguments of an item's "installcmd": words separated by blanks (space
// or tab); a double-quoted stretch keeps its blanks and loses its quotes
// (`/S --dir "a b"` gives /S, --dir, a b). No other character is special:
// nothing in a list reaches a shell. False for a quote left open.
bool splitInstallArguments(const std::string& installCmd, std::vector<std::string>& args);

// Starts one downloaded package: made executable and run directly with the
// arguments of its "installcmd" (no shell), never waited for.
class CInstallTask : public CThreadTask {
 public:
  explicit CInstallTask(const CConfigMaster& config) : config_(config) {}
  void Init(int id, const std::string& path);
  // Whether the package process started; SigDone is emitted either way.
  bool Run() override;
  bool ShouldRetry() override { return false; }

  Signal<> SigDone;

 private:
  bool start();

  const CConfigMaster& config_;
  int id_ = 0;
  std::string path_;
};

}  // namespace tavrin
