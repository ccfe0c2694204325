#pragma once

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tavrin::test {

// A private X server for one test: Xvfb on a free display number chosen by
// the server itself (-displayfd). Stopped when this goes away.
//
// The number is only free in this network namespace (the abstract socket
// "@/tmp/.X11-unix/XN"): servers of tests in other namespaces take the same
// number and replace /tmp/.X11-unix/XN, or leave it dead. So, run as root,
// the server gets a mount namespace whose /tmp/.X11-unix is a folder of its
// own (socketDir()); programs in another network namespace reach it only
// through that folder.
class Xvfb {
 public:
  // `noReset`: the server stays as it is when its last client leaves (as a
  // desktop's does); without it, it resets then, as a bare Xvfb does.
  explicit Xvfb(int width = 1280, int height = 1024, int depth = 24, bool noReset = true);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ok() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // The folder holding the server's path socket "XN".
  const std::string& socketDir() const { return socketDir_; }
  void stop();

 private:
  TempDir sockets_;
  ChildProcess server_;
  std::string display_, socketDir_;
};

}  // namespace tavrin::test
