// Loaded into the client by the crash tests (LD_PRELOAD): the first read from
// the video stream's socket, which happens on the video reader thread,
// recurses until that thread's stack overflows. Only a thread with an
// alternate signal stack of its own can hand such a crash off.
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdlib>

namespace {

int g_port = 0;

__attribute__((constructor)) void readPort() {
  if (const char* port = std::getenv("TAVRIN_TEST_OVERFLOW_PORT")) g_port = std::atoi(port);
  // The crash writer the client starts must not inherit this library.
  unsetenv("LD_PRELOAD");
}

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[1024];
  frame[0] = char(depth);
  return recurse(depth + 1) + frame[0];
}

bool fromPort(int fd) {
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  return g_port && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0 && peer.sin_family == AF_INET &&
         ntohs(peer.sin_port) == g_port;
}

}  // namespace

extern "C" ssize_t recv(int fd, void* buffer, size_t length, int flags) {
  using Recv = ssize_t (*)(int, void*, size_t, int);
  static Recv real = reinterpret_cast<Recv>(dlsym(RTLD_NEXT, "recv"));
  if (fromPort(fd)) recurse(0);
  return real(fd, buffer, length, flags);
}
