#include "launcher/setup/RunTool.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/Process.h"

namespace tavrin {

int runTool(const std::string& program, const std::vector<std::string>& args, std::string& output,
            const ToolLimits& limits) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limits.deadline;
  output.clear();
  std::vector<std::string> argv;
  if (!program.empty()) argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());

  SpawnOptions options;
  options.searchPath = program.empty();
  options.nullInput = true;
  options.output = SpawnOptions::Output::PipeBoth;
  int error = 0;
  std::optional<Process> tool = Process::spawn(argv, options, error);
  if (!tool) {
    output = strerror(error);
    return -1;
  }

  // Read until the tool closes its end or the deadline passes; past the cap
  // the bytes are still read, so the tool never blocks on a full pipe.
  bool late = false;
  char piece[16384];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd p{tool->output(), POLLIN, 0};
    int ready = poll(&p, 1, int(std::min<long long>(left, 60000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::read(tool->output(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (output.size() < limits.outputCap)
      output.append(piece, std::min(size_t(n), limits.outputCap - output.size()));
  }
  tool->closeOutput();

  // A tool may close its output and still run on: its end is awaited up to
  // the same deadline, then it is killed.
  std::optional<int> status;
  if (!late) status = tool->wait(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  if (!status) {
    tool->stop(SIGKILL, std::chrono::milliseconds(0));
    return -1;
  }
  if (!WIFEXITED(*status)) return -1;
  return WEXITSTATUS(*status);
}

}  // namespace tavrin
