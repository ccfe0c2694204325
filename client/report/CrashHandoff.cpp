#include "client/report/CrashHandoff.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>

#include "common/CrashPointers.h"
#include "common/ProgramPath.h"

namespace tavrin {

namespace {

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t SIGNAL_COUNT = sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0];
constexpr const char* WRITER_NAME = "CrashReporter";

// Everything the handler uses is set up front: it may not allocate.
std::atomic<bool> g_installed{false};
struct sigaction g_previous[SIGNAL_COUNT];
char g_writerPath[MAX_PROGRAM_PATH + 1];
// Big enough for the handler after a stack overflow.
alignas(16) char g_alternateStack[64 * 1024];
// The thread that is handing off; another thread crashing meanwhile waits
// for the process to end.
std::atomic<pid_t> g_crashingThread{0};

size_t appendText(char* out, size_t size, size_t at, const char* text) {
  size_t len = std::strlen(text);
  if (at + len >= size) return size;
  std::memcpy(out + at, text, len + 1);
  return at + len;
}

size_t appendNumber(char* out, size_t size, size_t at, int64_t value) {
  char digits[24];
  size_t n = 0;
  uint64_t v = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  do digits[n++] = char('0' + v % 10);
  while (v /= 10);
  if (value < 0) digits[n++] = '-';
  char text[24];
  for (size_t i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  return appendText(out, size, at, text);
}

// Runs the writer and waits for it; false when it could not be started.
bool runWriter(int32_t proc, int32_t thread, int64_t record) {
  if (g_writerPath[0] == '\0' || access(g_writerPath, X_OK) != 0) return false;
  char line[260];
  if (formatCrashCommandLine(line, sizeof line, proc, thread, record) == 0) return false;
  // Its arguments are the line's words, in place.
  char* argv[8] = {g_writerPath};
  int argc = 1;
  for (char* word = line; *word && argc < 7;) {
    argv[argc++] = word;
    char* space = std::strchr(word, ' ');
    if (!space) break;
    *space = '\0';
    word = space + 1;
  }
  argv[argc] = nullptr;

  // The writer is our child, which restricted ptrace would not let trace us.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  // vfork runs no fork handlers, which might wait on a lock the crash left taken.
  pid_t child = vfork();
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    close_range(3, ~0u, 0);  // no descriptor of ours goes to the writer
    execv(g_writerPath, argv);
    _exit(127);
  }
  if (child < 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A writer that could not even be run counts as not started.
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
  const pid_t self = gettid();
  pid_t expected = 0;
  if (!g_crashingThread.compare_exchange_strong(expected, self) && expected != self) {
    for (;;) pause();  // one hand-off per process
  }
  if (info && context) {
    CrashPointers pointers{info, static_cast<ucontext_t*>(context)};
    if (runWriter(getpid(), self, int64_t(reinterpret_cast<intptr_t>(&pointers))))
      _exit(CRASH_EXIT_CODE);
  }
  // Not handed off: the handler from before gets the signal. A fault
  // strikes again on return; a sent signal is sent again, and stays pending
  // until this handler has returned.
  for (size_t i = 0; i < SIGNAL_COUNT; ++i)
    if (FATAL_SIGNALS[i] == sig) sigaction(sig, &g_previous[i], nullptr);
  if (!info || info->si_code <= 0) tgkill(getpid(), self, sig);
  g_crashingThread = 0;
}

[[noreturn]] void onTerminate() {
  raise(SIGABRT);
  std::abort();
}

}  // namespace

size_t formatCrashCommandLine(char* out, size_t size, int32_t proc, int32_t thread, int64_t exp) {
  if (size == 0) return 0;
  out[0] = '\0';
  size_t at = 0;
  at = appendText(out, size, at, "/proc ");
  at = appendNumber(out, size, at, proc);
  at = appendText(out, size, at, " /thread ");
  at = appendNumber(out, size, at, thread);
  at = appendText(out, size, at, " /exp ");
  at = appendNumber(out, size, at, exp);
  if (at >= size) {
    out[0] = '\0';
    return 0;
  }
  return at;
}

void installCrashHandoff() {
  if (g_installed.exchange(true)) return;
  std::string path = programPath(WRITER_NAME);
  std::memcpy(g_writerPath, path.c_str(), path.size() + 1);

  stack_t stack{};
  stack.ss_sp = g_alternateStack;
  stack.ss_size = sizeof g_alternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < SIGNAL_COUNT; ++i) sigaction(FATAL_SIGNALS[i], &action, &g_previous[i]);
  std::set_terminate(onTerminate);
}

}  // namespace tavrin
