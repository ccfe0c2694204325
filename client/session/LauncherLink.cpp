/*
 * Connects to the launcher's local stream socket and runs a reader thread that splits the incoming
 * bytes into lines. Each good reconnect line becomes pending values guarded by lock_, plus a
 * posted user event. The main thread sends "lost" and takes those values. The reader uses the
 * descriptor without a lock; close() shuts it down, joins the reader, and only then releases it.
 */
#include "client/session/LauncherLink.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "client/events/UserEvents.h"

namespace tavrin {

// Runs of spaces or tabs yield no empty words. "reconnect" itself becomes argv[0], as a program
// name would be.
std::optional<StartParams> parseReconnectLine(std::string_view line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find_first_of(" \t", at);
    if (end == std::string_view::npos) end = line.size();
    if (end > at) words.emplace_back(line.substr(at, end - at));
    // Past the last word, at goes beyond the size, which ends the loop.
    at = end + 1;
  }
  if (words.empty() || words[0] != "reconnect") return std::nullopt;
  std::vector<const char*> argv;
  // The pointers point into words, which stays unchanged until the parse is done.
  for (const auto& word : words) argv.push_back(word.c_str());
  StartParams params{};
  if (parseStartParams(int(argv.size()), argv.data(), params) != ParseResult::Ok) return std::nullopt;
  if (!startParamsAcceptable(params)) return std::nullopt;
  return params;
}

LauncherLink::~LauncherLink() { close(); }

bool LauncherLink::open(const std::string& path) {
  // A set descriptor means a link is already open, so a second open is refused.
  if (path.empty() || fd_) return false;
  sockaddr_un address{};
  // One byte must remain for the terminator, so a path filling sun_path is refused.
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
  fd_ = std::move(fd);
  closed_ = false;
  reader_ = std::thread(&LauncherLink::readerLoop, this);
  return true;
}

bool LauncherLink::sendLost() {
  if (!isOpen()) return false;
  static const char line[] = "lost\n";
  // MSG_NOSIGNAL turns a vanished peer into a failed send instead of SIGPIPE; a short send also
  // counts as failure.
  return send(fd_.get(), line, sizeof line - 1, MSG_NOSIGNAL) == ssize_t(sizeof line - 1);
}

std::optional<StartParams> LauncherLink::takeReconnect() {
  std::lock_guard guard(lock_);
  // Each value set is taken once; a newer line replaces one not yet taken.
  return std::exchange(pending_, std::nullopt);
}

void LauncherLink::close() {
  if (!fd_) return;
  // Wakes the reader out of its read; the descriptor is closed only once
  // the reader is joined, so its number cannot be reused under it.
  shutdown(fd_.get(), SHUT_RDWR);
  if (reader_.joinable()) reader_.join();
  fd_.reset();
}

void LauncherLink::readerLoop() {
  std::string buffer;
  char chunk[256];
  for (;;) {
    ssize_t got = recv(fd_.get(), chunk, sizeof chunk, 0);
    if (got < 0 && errno == EINTR) continue;
    // Zero means the launcher closed its end; an error or close()'s shutdown also ends the loop.
    if (got <= 0) break;
    buffer.append(chunk, size_t(got));
    size_t end;
    while ((end = buffer.find('\n')) != std::string::npos) {
      if (auto params = parseReconnectLine(std::string_view(buffer).substr(0, end))) {
        {
          std::lock_guard guard(lock_);
          pending_ = params;
        }
        pushUserEvent(EVT_RECONNECT, 0, 0);
      }
      // Lines that do not parse are dropped too.
      buffer.erase(0, end + 1);
    }
    // A line longer than any we send is noise: drop it.
    if (buffer.size() > MAX_LINE) buffer.clear();
  }
  // Makes isOpen false, so sendLost refuses from now on.
  closed_ = true;
}

}  // namespace tavrin
