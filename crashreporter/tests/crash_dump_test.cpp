#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/procfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "crashreporter/CrashDump.h"
#include "crashreporter/CrashMessage.h"
#include "crashreporter/DumpFiles.h"
#include "crashreporter/ProcessTracer.h"
#include "platform/UserDirs.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

const std::string TARGET = std::string(TAVRIN_TEST_BIN_DIR) + "/crash_target";
const std::string WRITER = std::string(TAVRIN_BIN_DIR) + "/CrashReporter";

struct Crashed {
  pid_t tid = 0;
  uint64_t record = 0;
};

// The target's handler reports the crashing thread and its crash record,
// then waits there to be dumped.
bool startParked(ChildProcess& child, Crashed& crash) {
  if (!child.start({TARGET, "park"})) return false;
  auto line = child.readLine(10s);
  if (!line) return false;
  std::istringstream in(*line);
  std::string word;
  long long record = 0;
  in >> word >> crash.tid >> record;
  crash.record = uint64_t(record);
  return word == "crashed" && crash.tid > 0 && crash.tid != child.pid();
}

bool fileSize(const std::string& path, off_t& size) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  size = st.st_size;
  return true;
}

// Opens the dump in gdb and checks what a developer needs from it: every
// thread, the crashing one current with the crashing function on its stack,
// the other threads' stacks down to main, and the signal.
void expectDebuggable(const std::string& dump, pid_t pid, pid_t crashTid) {
  std::string out;
  const bool avx = __builtin_cpu_supports("avx");
  std::vector<std::string> gdb{"gdb", "-batch", "-nx", "-ex", "info threads", "-ex",
                               "thread apply all bt", "-ex", "print $_siginfo.si_signo", "-ex",
                               "print $_siginfo._sifields._sigfault.si_addr", "-ex",
                               "print/x $xmm7.v2_int64[0]"};
  if (avx) gdb.insert(gdb.end(), {"-ex", "print/x $ymm7.v4_int64[2]"});
  gdb.insert(gdb.end(), {TARGET, dump});
  auto status = runCommand(gdb, &out, 60s);
  SCOPED_TRACE(out);
  ASSERT_EQ(status, 0);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\n\* +1 +[^\n]*\(LWP (\d+)\))")));
  EXPECT_EQ(std::stoi(m[1]), crashTid);
  const std::regex threadHeader(R"(\nThread \d+ \([^\n]*LWP \d+\)\):)");
  std::ptrdiff_t threads = std::distance(
      std::sregex_iterator(out.begin(), out.end(), threadHeader), std::sregex_iterator());
  EXPECT_EQ(threads, 3);
  EXPECT_NE(out.find("LWP " + std::to_string(pid) + ")"), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      out, std::regex(R"(LWP )" + std::to_string(crashTid) + R"(\)\):\n#0 [^\n]*crashInSecondThread)")));
  EXPECT_NE(out.find("idleThread"), std::string::npos);
  EXPECT_TRUE(std::regex_search(out, std::regex(R"(\n#\d+ +0x[0-9a-f]+ in main )")));
  // The shared libraries were found: their frames have names.
  EXPECT_NE(out.find(" in start_thread "), std::string::npos);
  EXPECT_NE(out.find(" in std::thread::join() () from "), std::string::npos);
  EXPECT_NE(out.find("Program terminated with signal SIGSEGV"), std::string::npos);
  EXPECT_NE(out.find("\n$1 = 11\n"), std::string::npos);
  EXPECT_NE(out.find("\n$2 = (void *) 0x0\n"), std::string::npos);
  // The vector mark the crashing function left, not what its handler did since.
  EXPECT_NE(out.find("\n$3 = 0x1122334455667788\n"), std::string::npos);
  if (avx) {
    EXPECT_NE(out.find("\n$4 = 0x1122334455667788\n"), std::string::npos);
  }
}

// The first thread status note of a core file.
bool firstThreadStatus(const std::string& path, elf_prstatus& status) {
  std::string core = readFile(path);
  if (core.size() < sizeof(Elf64_Ehdr)) return false;
  Elf64_Ehdr eh;
  std::memcpy(&eh, core.data(), sizeof eh);
  Elf64_Phdr notes;
  std::memcpy(&notes, core.data() + eh.e_phoff, sizeof notes);
  if (notes.p_type != PT_NOTE) return false;
  Elf64_Nhdr nh;
  std::memcpy(&nh, core.data() + notes.p_offset, sizeof nh);
  if (nh.n_type != NT_PRSTATUS || nh.n_descsz != sizeof status) return false;
  std::memcpy(&status, core.data() + notes.p_offset + sizeof nh + 8, sizeof status);
  return true;
}

}  // namespace

class CrashDumpForms : public ::testing::TestWithParam<DumpForm> {};

TEST_P(CrashDumpForms, DebuggerOpensTheDump) {
  ChildProcess child;
  Crashed crash;
  ASSERT_TRUE(startParked(child, crash));
  TempDir dir;
  const std::string dump = dir.file("TavrinDump.dmp");
  {
    ProcessTracer tracer(child.pid());
    ASSERT_TRUE(tracer.attached());
    EXPECT_EQ(tracer.threads().size(), 3u);
    int fd = open(dump.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(writeCrashDump(tracer, crash.tid, crash.record, fd, GetParam()));
    close(fd);
  }
  // Detached: the target runs on, still parked in its handler.
  EXPECT_TRUE(child.running());
  expectDebuggable(dump, child.pid(), crash.tid);

  // Only the full form knows the thread's family and its blocked signals
  // (SIGSEGV, while its handler runs).
  elf_prstatus status{};
  ASSERT_TRUE(firstThreadStatus(dump, status));
  EXPECT_EQ(status.pr_pid, crash.tid);
  EXPECT_EQ(status.pr_cursig, SIGSEGV);
  const bool full = GetParam() == DumpForm::WithThreadInfo;
  EXPECT_EQ(status.pr_ppid, full ? getpid() : 0);
  EXPECT_EQ(status.pr_pgrp, full ? child.pid() : 0);
  EXPECT_EQ(status.pr_sighold, full ? 1ul << (SIGSEGV - 1) : 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, CrashDumpForms,
                         ::testing::Values(DumpForm::WithThreadInfo, DumpForm::Basic),
                         [](const auto& info) {
                           return info.param == DumpForm::Basic ? "Basic" : "WithThreadInfo";
                         });

TEST(CrashDump, WrongThreadOrRecordWritesNothing) {
  ChildProcess child;
  Crashed crash;
  ASSERT_TRUE(startParked(child, crash));
  TempDir dir;
  ProcessTracer tracer(child.pid());
  ASSERT_TRUE(tracer.attached());
  int fd = open(dir.file("dump").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(writeCrashDump(tracer, crash.tid + 100000, crash.record, fd, DumpForm::Basic));
  EXPECT_FALSE(writeCrashDump(tracer, crash.tid, 8, fd, DumpForm::Basic));
  // The record's pointers must lead somewhere readable too.
  EXPECT_FALSE(writeCrashDump(tracer, crash.tid, crash.record + (1 << 20), fd, DumpForm::Basic));
  close(fd);
}

// The program as the crashing process runs it: from its handler, with the
// crash command line, no display. The dump goes to the user's state folder,
// which it makes, private; the program's own folder may be read only.
TEST(CrashReporterProgram, HandOffLeavesADumpInTheStateFolderAndTellsTheUserWhere) {
  TempDir state;
  ChildProcess child;
  ASSERT_TRUE(child.start({TARGET, "hand-off", WRITER}, {{"XDG_STATE_HOME", state.path()},
                                                          {"DISPLAY", ""},
                                                          {"WAYLAND_DISPLAY", ""}}));
  std::string out = child.readAll(30s);
  EXPECT_EQ(child.wait(10s), 0);
  const std::string dump = state.file("tavrin/TavrinDump.dmp");
  EXPECT_NE(out.find(tr(CRASH_TEXT, "path", dump)), std::string::npos) << out;
  struct stat st {};
  ASSERT_EQ(stat(dump.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(state.file("tavrin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The target is gone; its threads' ids are read back from the dump.
  std::string info;
  ASSERT_EQ(runCommand({"gdb", "-batch", "-nx", "-ex", "bt", TARGET, dump}, &info, 60s), 0);
  EXPECT_NE(info.find("crashInSecondThread"), std::string::npos) << info;
  EXPECT_NE(info.find("Program terminated with signal SIGSEGV"), std::string::npos) << info;
}

TEST(CrashReporterProgram, KeepsTheEarlierDumpUnderItsDateAndNeverWritesThroughALink) {
  TempDir state, elsewhere;
  ASSERT_TRUE(ensureUserDir(state.file("tavrin")));
  const std::string dump = state.file("tavrin/TavrinDump.dmp");
  const auto run = [&] {
    ChildProcess child;
    ASSERT_TRUE(child.start({TARGET, "hand-off", WRITER},
                            {{"XDG_STATE_HOME", state.path()}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}));
    EXPECT_EQ(child.wait(30s), 0);
  };
  const std::string victim = elsewhere.file("victim");
  ASSERT_TRUE(writeFile(victim, "keep"));
  ASSERT_EQ(symlink(victim.c_str(), dump.c_str()), 0);
  run();
  EXPECT_EQ(readFile(victim), "keep");
  off_t size = 0;
  ASSERT_TRUE(fileSize(dump, size));
  EXPECT_GT(size, 4096);

  // The next crash keeps this one, under the time it was written.
  const time_t earlier = 1700000000;
  const timespec times[2] = {{earlier, 0}, {earlier, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, dump.c_str(), times, 0), 0);
  run();
  off_t keptSize = 0;
  EXPECT_TRUE(fileSize(state.file("tavrin/" + datedDumpName(earlier)), keptSize));
  EXPECT_EQ(keptSize, size);
  EXPECT_TRUE(fileSize(dump, size));
}

// Only the newest few earlier dumps stay; other files are left alone.
TEST(DumpFiles, KeepsTheNewestEarlierDumps) {
  const struct {
    int earlier;      // dated dumps there before
    bool current;     // a TavrinDump.dmp there before
    int expectedKept;
  } cases[] = {{0, false, 0}, {0, true, 1}, {4, true, 5}, {5, true, 5}, {7, false, 5}, {3, false, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.earlier << " earlier, current " << c.current);
    TempDir folder;
    const time_t base = 1700000000;
    std::vector<std::string> names;
    for (int i = 0; i < c.earlier; ++i) {
      names.push_back(datedDumpName(base + 60 * i));
      const std::string path = folder.file(names.back());
      ASSERT_TRUE(writeFile(path, "old"));
      const timespec times[2] = {{base + 60 * i, 0}, {base + 60 * i, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    const time_t last = base + 60 * c.earlier;
    if (c.current) {
      ASSERT_TRUE(writeFile(folder.file(DUMP_FILE_NAME), "last"));
      const timespec times[2] = {{last, 0}, {last, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, folder.file(DUMP_FILE_NAME).c_str(), times, 0), 0);
      names.push_back(datedDumpName(last));
    }
    ASSERT_TRUE(writeFile(folder.file("notes.txt"), "mine"));
    EXPECT_TRUE(keepEarlierDump(folder.path()));

    EXPECT_NE(access(folder.file(DUMP_FILE_NAME).c_str(), F_OK), 0);
    EXPECT_EQ(readFile(folder.file("notes.txt")), "mine");
    int kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      bool newest = i + c.expectedKept >= names.size();
      EXPECT_EQ(access(folder.file(names[i]).c_str(), F_OK) == 0, newest) << names[i];
      kept += newest;
    }
    EXPECT_EQ(kept, c.expectedKept);
    if (c.current) EXPECT_EQ(readFile(folder.file(names.back())), "last");
  }
}

TEST(DumpFiles, TwoDumpsOfOneSecondKeepBothNames) {
  TempDir folder;
  const time_t when = 1700000000;
  const timespec times[2] = {{when, 0}, {when, 0}};
  for (const char* content : {"first", "second"}) {
    ASSERT_TRUE(writeFile(folder.file(DUMP_FILE_NAME), content));
    ASSERT_EQ(utimensat(AT_FDCWD, folder.file(DUMP_FILE_NAME).c_str(), times, 0), 0);
    EXPECT_TRUE(keepEarlierDump(folder.path()));
  }
  std::string name = datedDumpName(when);
  EXPECT_EQ(readFile(folder.file(name)), "first");
  EXPECT_EQ(readFile(folder.file(name.substr(0, name.size() - 4) + "-2.dmp")), "second");
}

// Nothing to do, or nothing that can be done: no file, no message, exit 0.
TEST(CrashReporterProgram, IncompleteOrUnusableLinesWriteNothing) {
  ChildProcess parked;
  Crashed crash;
  ASSERT_TRUE(startParked(parked, crash));
  std::string pidMax = "4194304";
  std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
  const std::string pid = std::to_string(parked.pid()), tid = std::to_string(crash.tid);
  const std::string record = std::to_string(crash.record);
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"proc", pid, "thread", tid, "exp", record},
      {"/proc", "0", "/thread", tid, "/exp", record},
      {"/proc", pid, "/thread", tid},
      {"/proc", pid, "/thread", tid, "/exp", "0"},
      {"/proc", std::to_string(std::stol(pidMax) + 1), "/thread", tid, "/exp", record},
      {"/proc", pid, "/thread", tid, "/exp", "8"},  // a record that cannot be read
  };
  for (const auto& args : lines) {
    TempDir state;
    std::vector<std::string> argv{WRITER};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    auto status = runCommand(argv, &out, 30s, {{"XDG_STATE_HOME", state.path()}, {"DISPLAY", ""}});
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    off_t size = 0;
    // A dump that failed may leave its file behind, but never any content.
    EXPECT_TRUE(!fileSize(state.file("tavrin/TavrinDump.dmp"), size) || size == 0);
  }
  EXPECT_TRUE(parked.running());
}
