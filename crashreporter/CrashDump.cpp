#include "crashreporter/CrashDump.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/procfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/CrashPointers.h"
#include "crashreporter/CoreFile.h"
#include "crashreporter/MemoryMap.h"
#include "crashreporter/ProcessTracer.h"
#include "crashreporter/SignalFrame.h"
#include "crashreporter/XsaveLayout.h"
#include "platform/UniqueFd.h"

namespace tavrin {

namespace {

static_assert(sizeof(elf_prstatus) == 336, "x86-64 thread status layout");
static_assert(sizeof(user_fpregs_struct) == 512, "x86-64 fxsave area");
static_assert(sizeof(siginfo_t) == 128);

bool readText(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

// Fields of /proc/<pid>/stat after "(comm)", numbered as in proc(5) (3 =
// state). The name may hold spaces and parentheses, so it ends at the last ')'.
struct StatLine {
  std::string comm;
  std::vector<std::string> fields;  // fields[0] is field 3
  long number(size_t field) const {
    return field - 3 < fields.size() ? std::strtol(fields[field - 3].c_str(), nullptr, 10) : 0;
  }
};

bool readStat(const std::string& path, StatLine& stat) {
  std::string text;
  if (!readText(path, text)) return false;
  size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  stat.comm = text.substr(open + 1, close - open - 1);
  std::istringstream in(text.substr(close + 1));
  std::string field;
  while (in >> field) stat.fields.push_back(field);
  return stat.fields.size() >= 15;
}

// A "Name:\t<hex>" line of /proc/<pid>/status.
bool statusHex(const std::string& status, const char* name, unsigned long& value) {
  size_t at = status.find(std::string("\n") + name + ":");
  if (at == std::string::npos) return false;
  value = std::strtoul(status.c_str() + at + std::strlen(name) + 2, nullptr, 16);
  return true;
}

timeval ticksToTime(long ticks) {
  static const long hz = sysconf(_SC_CLK_TCK);
  return timeval{ticks / hz, (ticks % hz) * (1000000 / hz)};
}

bool fillThreadInfo(pid_t pid, pid_t tid, elf_prstatus& st) {
  std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  StatLine stat;
  std::string status;
  if (!readStat(task + "/stat", stat) || !readText(task + "/status", status)) return false;
  unsigned long pending = 0, blocked = 0;
  if (!statusHex(status, "SigPnd", pending) || !statusHex(status, "SigBlk", blocked)) return false;
  st.pr_sigpend = pending;
  st.pr_sighold = blocked;
  st.pr_ppid = pid_t(stat.number(4));
  st.pr_pgrp = pid_t(stat.number(5));
  st.pr_sid = pid_t(stat.number(6));
  st.pr_utime = ticksToTime(stat.number(14));
  st.pr_stime = ticksToTime(stat.number(15));
  st.pr_cutime = ticksToTime(stat.number(16));
  st.pr_cstime = ticksToTime(stat.number(17));
  return true;
}

bool fillProcessInfo(pid_t pid, elf_prpsinfo& ps) {
  std::string base = "/proc/" + std::to_string(pid);
  StatLine stat;
  std::string status, cmdline;
  if (!readStat(base + "/stat", stat) || !readText(base + "/status", status)) return false;
  readText(base + "/cmdline", cmdline);
  std::memset(&ps, 0, sizeof ps);
  char state = stat.fields[0].empty() ? 'R' : stat.fields[0][0];
  static const char states[] = "RSDTZW";
  const char* at = std::strchr(states, state);
  ps.pr_state = char(at ? at - states : 0);
  ps.pr_sname = state;
  ps.pr_zomb = state == 'Z';
  ps.pr_nice = char(stat.number(19));
  ps.pr_flag = static_cast<unsigned long>(stat.number(9));
  if (size_t u = status.find("\nUid:"); u != std::string::npos)
    ps.pr_uid = unsigned(std::strtoul(status.c_str() + u + 5, nullptr, 10));
  if (size_t g = status.find("\nGid:"); g != std::string::npos)
    ps.pr_gid = unsigned(std::strtoul(status.c_str() + g + 5, nullptr, 10));
  ps.pr_pid = pid;
  ps.pr_ppid = pid_t(stat.number(4));
  ps.pr_pgrp = pid_t(stat.number(5));
  ps.pr_sid = pid_t(stat.number(6));
  std::strncpy(ps.pr_fname, stat.comm.c_str(), sizeof ps.pr_fname - 1);
  // Arguments are NUL-separated; the debugger shows them with blanks.
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  while (!cmdline.empty() && cmdline.back() == ' ') cmdline.pop_back();
  std::strncpy(ps.pr_psargs, cmdline.c_str(), sizeof ps.pr_psargs - 1);
  return true;
}

// The file-backed areas: count, page size, (start, end, page offset) each,
// then the names.
std::string fileNote(const std::vector<MemoryArea>& areas) {
  std::vector<uint64_t> words{0, 4096};
  std::string names;
  for (const MemoryArea& a : areas) {
    if (!a.fileBacked()) continue;
    words.insert(words.end(), {a.start, a.end, a.fileOffset / 4096});
    names.append(a.path).push_back('\0');
    ++words[0];
  }
  std::string note(reinterpret_cast<const char*>(words.data()), words.size() * 8);
  return note + names;
}

// The crashing thread's state as the signal left it, read through the crash
// record in the target.
struct CrashState {
  siginfo_t info;
  user_regs_struct regs;
  user_fpregs_struct fpregs;
  std::vector<uint8_t> xstate;
};

// Where the signal frame's floating-point area says how much extended
// state follows it, and where a core's copy keeps the XCR0 mask instead.
constexpr size_t SW_BYTES_OFFSET = 464;
constexpr size_t SW_BYTES_END = 512;
constexpr uint32_t XSTATE_MAGIC = 0x46505853;  // "FPXS"

// The extended state the frame saved, laid over the thread's present one so
// that the layout and the XCR0 mask stay the kernel's. Empty when either is
// missing.
std::vector<uint8_t> frameExtendedState(const ProcessTracer& target, pid_t tid, uint64_t fpArea,
                                        const user_fpregs_struct& fx) {
  std::vector<uint8_t> state = target.extendedState(tid);
  const auto* sw = reinterpret_cast<const uint8_t*>(&fx) + SW_BYTES_OFFSET;
  uint32_t magic, frameSize;
  std::memcpy(&magic, sw, 4);
  std::memcpy(&frameSize, sw + 16, 4);  // after magic, extended size, features
  if (state.size() <= SW_BYTES_END || magic != XSTATE_MAGIC || frameSize <= SW_BYTES_END) return {};
  std::vector<uint8_t> saved(std::min<size_t>(frameSize, state.size()));
  if (!target.read(fpArea, saved.data(), saved.size())) return {};
  std::copy(saved.begin(), saved.begin() + SW_BYTES_OFFSET, state.begin());
  std::copy(saved.begin() + SW_BYTES_END, saved.end(), state.begin() + SW_BYTES_END);
  return state;
}

bool readCrashState(const ProcessTracer& target, pid_t tid, uint64_t record, CrashState& out) {
  CrashPointers pointers{};
  if (!target.read(record, &pointers, sizeof pointers)) return false;
  if (!pointers.info || !pointers.context) return false;
  if (!target.read(reinterpret_cast<uint64_t>(pointers.info), &out.info, sizeof out.info))
    return false;
  mcontext_t frame{};
  uint64_t context = reinterpret_cast<uint64_t>(pointers.context);
  if (!target.read(context + offsetof(ucontext_t, uc_mcontext), &frame, sizeof frame)) return false;
  user_regs_struct current{};
  if (!target.registers(tid, current)) return false;
  out.regs = registersFromSignalFrame(frame, current);
  // The frame points at the floating-point state it saved; without it the
  // thread's present state is the closest there is.
  const uint64_t fpArea = reinterpret_cast<uint64_t>(frame.fpregs);
  if (!fpArea || !target.read(fpArea, &out.fpregs, sizeof out.fpregs)) {
    out.xstate = target.extendedState(tid);
    return target.fpRegisters(tid, out.fpregs);
  }
  out.xstate = frameExtendedState(target, tid, fpArea, out.fpregs);
  return true;
}

}  // namespace

bool writeCrashDump(const ProcessTracer& target, pid_t crashingThread, uint64_t crashRecord, int fd,
                    DumpForm form) {
  const pid_t pid = target.pid();
  std::vector<pid_t> threads = target.threads();
  auto crashing = std::find(threads.begin(), threads.end(), crashingThread);
  if (crashing == threads.end()) return false;
  std::rotate(threads.begin(), crashing, crashing + 1);

  CrashState crash{};
  if (!readCrashState(target, crashingThread, crashRecord, crash)) return false;

  elf_prpsinfo process{};
  std::string auxv, smaps;
  if (!fillProcessInfo(pid, process)) return false;
  if (!readText("/proc/" + std::to_string(pid) + "/auxv", auxv) || auxv.empty()) return false;
  if (!readText("/proc/" + std::to_string(pid) + "/smaps", smaps)) return false;
  std::vector<MemoryArea> areas = parseSmaps(smaps);
  if (areas.empty()) return false;

  // Process-wide notes follow the first thread's status, as the kernel
  // writes them; a debugger files each thread's notes under the status
  // before them.
  CoreNotes notes;
  const XsaveLayout processorLayout = processorXsaveLayout();
  for (pid_t tid : threads) {
    const bool first = tid == crashingThread;
    elf_prstatus status{};
    status.pr_pid = tid;
    if (form == DumpForm::WithThreadInfo && !fillThreadInfo(pid, tid, status)) return false;
    // Every thread carries the signal, as in the kernel's cores: debuggers
    // take the process's signal from whichever status they read last.
    status.pr_info.si_signo = crash.info.si_signo;
    status.pr_cursig = short(crash.info.si_signo);
    user_fpregs_struct fp{};
    std::vector<uint8_t> xstate;
    if (first) {
      status.pr_info.si_code = crash.info.si_code;
      status.pr_info.si_errno = crash.info.si_errno;
      std::memcpy(&status.pr_reg, &crash.regs, sizeof status.pr_reg);
      fp = crash.fpregs;
      xstate = crash.xstate;
      status.pr_fpvalid = 1;
    } else {
      user_regs_struct regs{};
      if (!target.registers(tid, regs)) return false;
      std::memcpy(&status.pr_reg, &regs, sizeof status.pr_reg);
      status.pr_fpvalid = target.fpRegisters(tid, fp) ? 1 : 0;
      xstate = target.extendedState(tid);
    }
    notes.add("CORE", NT_PRSTATUS, status);
    if (first) {
      notes.add("CORE", NT_PRPSINFO, process);
      notes.add("CORE", NT_SIGINFO, crash.info);
      notes.add("CORE", NT_AUXV, auxv.data(), auxv.size());
      std::string files = fileNote(areas);
      notes.add("CORE", NT_FILE, files.data(), files.size());
    }
    if (status.pr_fpvalid) notes.add("CORE", NT_FPREGSET, fp);
    // Debuggers read the vector registers from here when it is present, at
    // fixed offsets whatever this processor's own are.
    if (!xstate.empty()) {
      xstate = toDebuggerXsaveLayout(xstate, processorLayout);
      notes.add("LINUX", NT_X86_XSTATE, xstate.data(), xstate.size());
    }
  }

  std::vector<CoreSegment> segments;
  for (const MemoryArea& a : areas) {
    if (leftOut(a)) continue;
    uint32_t flags = (a.readable ? PF_R : 0) | (a.writable ? PF_W : 0) | (a.executable ? PF_X : 0);
    segments.push_back(CoreSegment{a.start, a.size(), flags, dumpedBytes(a)});
  }
  return writeCoreFile(fd, notes, segments, [&target](uint64_t addr, void* out, size_t len) {
    return target.readSome(addr, out, len);
  });
}

bool dumpCrashedProcess(const CrashCommandLine& line, const std::string& path) {
  if (!line.complete() || path.empty()) return false;
  ProcessTracer target(line.proc);
  if (!target.attached()) return false;
  // Created anew: a file or link left at the name is replaced, not written
  // through, and the dump, which holds the process's memory, is the user's only.
  unlink(path.c_str());
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  const uint64_t record = static_cast<uint64_t>(line.exp);
  bool written = writeCrashDump(target, line.thread, record, fd.get(), DumpForm::WithThreadInfo);
  if (!written)
    written = ftruncate(fd.get(), 0) == 0 &&
              writeCrashDump(target, line.thread, record, fd.get(), DumpForm::Basic);
  return written;
}

}  // namespace tavrin
