#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/UniqueFd.h"

namespace tavrin {

struct SpawnOptions {
  // args[0] is looked up on PATH instead of taken as a path.
  bool searchPath = false;
  // Standard input from /dev/null instead of the parent's.
  bool nullInput = false;
  enum class Output {
    Inherit,    // the parent's standard output and error
    Pipe,       // standard output to a pipe, standard error the parent's
    PipeBoth,   // standard output and error into one pipe, interleaved as written
    PipeQuiet,  // standard output to a pipe, standard error to /dev/null
  } output = Output::Inherit;
  // Only the standard descriptors reach the child, even ones the parent
  // opened without close-on-exec (a host program's sockets, say).
  bool onlyStandardDescriptors = false;
};

// One child process. Every child starts with an empty signal mask and
// SIGPIPE at its default: the parent may block signals in its threads or
// ignore SIGPIPE, and a mask or an ignored signal would pass through exec. Its
// pipe's ends are close-on-exec in the parent, so a child another thread
// starts at the same time never holds them open (the child itself gets plain
// copies on its standard descriptors).
//
// The object owns the child: a child still running when it goes is killed
// and reaped, unless release() handed it on.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts args[0] with args. A program that could not be started (not
  // found, not executable) is reported here, with its errno in `error`.
  static std::optional<Process> spawn(const std::vector<std::string>& args, const SpawnOptions& options,
                                      int& error);

  pid_t pid() const { return pid_; }
  // The read end of the output pipe; empty without one.
  int output() const { return output_.get(); }
  void closeOutput() { output_.reset(); }

  // Waits up to `limit` for the child's end; its wait status, or nothing
  // while it still runs.
  std::optional<int> wait(std::chrono::milliseconds limit);
  // Waits for the child's end however long it takes.
  int wait();
  // `polite` first, then SIGKILL when the child has not ended within
  // `grace`; reaps it. Its wait status.
  int stop(int polite, std::chrono::milliseconds grace);

  // Gives the child up: the caller reaps it. Its id.
  pid_t release();

 private:
  pid_t pid_ = -1;
  UniqueFd output_;
};

}  // namespace tavrin
