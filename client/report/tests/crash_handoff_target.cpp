// Installs the crash hand-off, then:
//   crash_handoff_target segv        null write in a second thread
//   crash_handoff_target terminate   exception nobody catches in a second thread
//   crash_handoff_target overflow    endless recursion in the main thread
//   crash_handoff_target previous    as segv, with a SIGSEGV handler installed
//                                    before the hand-off ("previous handler", exit 3)
//   crash_handoff_target wait        prints "ready" and waits for signals
// Before crashing it prints "thread <tid>" for the crashing thread.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "client/report/CrashHandoff.h"

namespace {

void say(const std::string& line) {
  std::string text = line + "\n";
  (void)!write(1, text.data(), text.size());
}

void previousHandler(int) {
  say("previous handler");
  _exit(3);
}

__attribute__((noinline)) void crashInSecondThread() {
  say("thread " + std::to_string(gettid()));
  volatile int* nowhere = nullptr;
  *nowhere = 42;
}

__attribute__((noinline)) void throwInSecondThread() {
  say("thread " + std::to_string(gettid()));
  throw std::invalid_argument("");
}

volatile bool g_deeper = true;

// Each frame keeps a page alive, so the stack runs out soon.
__attribute__((noinline)) int recurseWithoutEnd(int depth) {
  if (!g_deeper) return depth;
  volatile char page[4096];
  page[0] = char(depth);
  return recurseWithoutEnd(depth + 1) + page[0];
}

}  // namespace

int main(int argc, char** argv) {
  // Dying of a signal must not leave a kernel core in the test's folder.
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "previous") {
    struct sigaction action {};
    action.sa_handler = previousHandler;
    sigaction(SIGSEGV, &action, nullptr);
  }
  tavrin::installCrashHandoff();
  tavrin::installCrashHandoff();  // a second call keeps the first one's previous handler

  if (mode == "wait") {
    say("ready");
    for (;;) pause();
  }
  if (mode == "overflow") {
    say("thread " + std::to_string(gettid()));
    return recurseWithoutEnd(0);
  }
  void (*body)() = mode == "terminate" ? throwInSecondThread : crashInSecondThread;
  if (mode != "segv" && mode != "terminate" && mode != "previous") return 2;
  std::thread(body).join();
  return 0;
}
