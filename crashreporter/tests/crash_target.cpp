// Crashes on purpose in its second thread, with a third thread idle.
//   crash_target park              the handler prints "crashed <tid> <record>"
//                                  and waits to be dumped and killed
//   crash_target hand-off WRITER   the handler runs WRITER with the crash
//                                  command line, waits for it and exits 0
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <thread>

#include "common/CrashPointers.h"

namespace {

const char* g_writer = nullptr;
std::atomic<bool> g_idleStarted{false};

// Signal handlers may not allocate: numbers are formatted by hand.
char* formatNumber(char* out, int64_t value) {
  char digits[24];
  int n = 0;
  uint64_t v = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  do digits[n++] = char('0' + v % 10); while (v /= 10);
  if (value < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  *out = '\0';
  return out;
}

void onCrash(int, siginfo_t* info, void* context) {
  if (__builtin_cpu_supports("avx")) asm volatile("vpxor %%xmm7, %%xmm7, %%xmm7" ::: "xmm7");
  else asm volatile("pxor %%xmm7, %%xmm7" ::: "xmm7");
  tavrin::CrashPointers pointers{info, static_cast<ucontext_t*>(context)};
  char pid[24], tid[24], record[24];
  formatNumber(pid, getpid());
  formatNumber(tid, gettid());
  formatNumber(record, int64_t(reinterpret_cast<intptr_t>(&pointers)));
  if (!g_writer) {
    char line[96] = "crashed ";
    std::strcat(line, tid);
    std::strcat(line, " ");
    std::strcat(line, record);
    std::strcat(line, "\n");
    (void)!write(1, line, std::strlen(line));
    for (;;) pause();
  }
  pid_t child = fork();
  if (child == 0) {
    const char* args[] = {g_writer, "/proc", pid, "/thread", tid, "/exp", record, nullptr};
    execv(g_writer, const_cast<char* const*>(args));
    _exit(127);
  }
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0) {
  }
  _exit(0);
}

__attribute__((noinline)) void idleThread() {
  g_idleStarted = true;
  for (;;) pause();
}

// Until the main thread sleeps in join() (a futex wait), so its stack in the
// dump is the same every time; bounded, in case the wait never shows.
void waitForMainToJoin() {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(getpid()));
  for (int i = 0; i < 5000; ++i) {
    char text[16] = {};
    if (FILE* f = std::fopen(path, "r")) {
      size_t n = std::fread(text, 1, sizeof text - 1, f);
      std::fclose(f);
      if (n >= 4 && std::strncmp(text, "202 ", 4) == 0) return;
    }
    usleep(1000);
  }
}

__attribute__((noinline)) void crashInSecondThread() {
  waitForMainToJoin();
  // A mark in a vector register (and in the upper half of its AVX form),
  // which the handler then clears: a dump must show the registers as the
  // fault found them.
  asm volatile("movq %0, %%xmm7" : : "r"(0x1122334455667788ull) : "xmm7");
  if (__builtin_cpu_supports("avx")) asm volatile("vinsertf128 $1, %%xmm7, %%ymm7, %%ymm7" ::: "xmm7");
  volatile int* nowhere = nullptr;
  *nowhere = 42;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "hand-off") == 0) g_writer = argv[2];
  else if (argc < 2 || std::strcmp(argv[1], "park") != 0) return 2;
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
  struct sigaction action {};
  action.sa_sigaction = onCrash;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGSEGV, &action, nullptr);

  std::thread idle(idleThread);
  while (!g_idleStarted) std::this_thread::yield();
  std::thread crashing(crashInSecondThread);
  crashing.join();
  idle.join();
  return 0;
}
