/*
 * Turns one parsed call into reply bytes and gets the display facts by running `dumpsys display`.
 * answerCall dispatches on the message type and then the method name, asking `facts` for the
 * display anew for each of the three display methods. DumpsysFacts spawns dumpsys with piped
 * output, reads it within the time-out and a size bound, kills it, and parses the text read.
 */
#include "phone/companion/CompanionService.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "platform/Process.h"

namespace tavrin::companion {

std::vector<uint8_t> answerCall(const ThriftCall& call, IPhoneFacts& facts, bool* drop) {
  *drop = false;
  // A one-way call gets no reply, and the connection stays open.
  if (call.type == T_ONEWAY) return {};
  // Any other type, such as a reply or an exception sent to the service, ends the connection.
  if (call.type != T_CALL) {
    *drop = true;
    return {};
  }
  const std::string& name = call.name;
  if (name == "ping") return boolReply(name, call.seqid, true);
  if (name == "hasPermanentMenuKey") return boolReply(name, call.seqid, false);
  if (name == "getDeviceInfo" || name == "getVideoInfo" || name == "getDpyOri") {
    std::optional<mirror::DumpsysDisplay> display = facts.display();
    // getDpyOri needs only the rotation, so a missing size does not fail it; the size methods need
    // both width and height positive.
    if (!display || (name != "getDpyOri" && (display->width <= 0 || display->height <= 0)))
      return exceptionReply(name, call.seqid, APP_INTERNAL_ERROR, "the phone did not report its display");
    if (name == "getDpyOri") return i32Reply(name, call.seqid, display->rotation);
    return deviceInfoReply(name, call.seqid, {display->width, display->height});
  }
  return exceptionReply(name, call.seqid, APP_UNKNOWN_METHOD, "Invalid method name: '" + name + "'");
}

std::optional<mirror::DumpsysDisplay> DumpsysFacts::display() {
  SpawnOptions options;
  options.nullInput = true;
  options.output = SpawnOptions::Output::PipeQuiet;
  int error = 0;
  std::optional<Process> dumpsys = Process::spawn({mirror::dumpsysPath(), "display"}, options, error);
  if (!dumpsys) return std::nullopt;
  // Read whole, within the time-out and up to a size no real report reaches.
  constexpr size_t MAX_REPORT = 4 << 20;
  std::string text;
  char buffer[8192];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || text.size() >= MAX_REPORT) break;
    pollfd p{dumpsys->output(), POLLIN, 0};
    // Waits at most the time still left. A time-out or a poll error ends the reading with whatever
    // text has arrived.
    int ready = poll(&p, 1, int(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = read(dumpsys->output(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file, the normal end of a report.
    if (n <= 0) break;
    text.append(buffer, size_t(n));
  }
  dumpsys->closeOutput();
  dumpsys->stop(SIGKILL, std::chrono::milliseconds(0));  // ended already, or stuck past its time
  // Parsed whatever stopped the reading, whether end of file, the time-out or the size bound.
  return mirror::parseDumpsysDisplay(text);
}

}  // namespace tavrin::companion
