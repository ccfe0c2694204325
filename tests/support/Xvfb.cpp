#include "tests/support/Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace tavrin::test {

namespace {

// Starts `argv` with a pipe as descriptor `fd` (the "-displayfd" argument)
// and reads the display number the server writes there; empty if none came.
std::string startServer(ChildProcess& server, const std::vector<std::string>& argv, int fds[2]) {
  bool started = server.start(argv);
  close(fds[1]);
  if (!started) {
    close(fds[0]);
    return "";
  }
  std::string number;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) server.kill();
  return number;
}

}  // namespace

Xvfb::Xvfb(int width, int height, int depth, bool noReset) {
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  auto serverArgs = [&](int fd) {
    std::vector<std::string> argv{"Xvfb", "-displayfd", std::to_string(fd), "-screen", "0", screen, "-nolisten",
                                  "tcp", "+extension", "XTEST", "+extension", "DAMAGE"};
    if (noReset) argv.push_back("-noreset");
    return argv;
  };
  // The write end stays open in the child only; Xvfb writes its display number there.
  int fds[2];
  std::string number;
  if (geteuid() == 0 && chmod(sockets_.path().c_str(), 01777) == 0 && pipe(fds) == 0) {
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> argv{
        "unshare", "--mount", "sh", "-c",
        "mkdir -p -m 1777 /tmp/.X11-unix && mount --bind \"$0\" /tmp/.X11-unix && exec \"$@\"", sockets_.path()};
    for (auto& arg : serverArgs(fds[1])) argv.push_back(arg);
    number = startServer(server_, argv, fds);
    if (!number.empty()) socketDir_ = sockets_.path();
  }
  if (number.empty() && pipe(fds) == 0) {  // no mount namespace to be had
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    number = startServer(server_, serverArgs(fds[1]), fds);
    socketDir_ = "/tmp/.X11-unix";
  }
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() { stop(); }

void Xvfb::stop() {
  server_.kill();
  display_.clear();
}

}  // namespace tavrin::test
