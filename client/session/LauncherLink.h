#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/StartParams.h"
#include "platform/UniqueFd.h"

namespace tavrin {

// The client's line to the `tavrin` command that started it, over a local
// stream socket the command listens on ($TAVRIN_RECONNECT_SOCKET). Without
// that variable there is no link, and a lost phone stays lost.
//
//   client -> tavrin   "lost\n"                 the phone went away; the
//                                                window waits for it
//   tavrin -> client   "reconnect H V D R W H O VW VH\n"
//                                                the phone is prepared again;
//                                                the nine values are the
//                                                client's command line as
//                                                it would be now
//
// Lines end with '\n'; a line the client does not understand is skipped.
// The reader thread posts EVT_RECONNECT for each good reconnect line; the
// main thread takes its values with takeReconnect().
class LauncherLink {
 public:
  static constexpr const char* SOCKET_VARIABLE = "TAVRIN_RECONNECT_SOCKET";
  static constexpr size_t MAX_LINE = 256;

  LauncherLink() = default;
  ~LauncherLink();
  LauncherLink(const LauncherLink&) = delete;
  LauncherLink& operator=(const LauncherLink&) = delete;

  // Connects to the socket at `path` and starts the reader. False (no link)
  // for an empty path or when nobody listens there.
  bool open(const std::string& path);
  bool isOpen() const { return fd_ && !closed_.load(); }
  // Tells tavrin the phone went away; false when the link is gone.
  bool sendLost();
  // The values of the last reconnect line, once.
  std::optional<StartParams> takeReconnect();
  // Ends the reader and closes the socket.
  void close();

 private:
  void readerLoop();

  UniqueFd fd_;
  std::thread reader_;
  std::atomic<bool> closed_{false};  // the launcher's end went away
  std::mutex lock_;
  std::optional<StartParams> pending_;  // guarded by lock_
};

// "reconnect" and the nine start values, separated by single spaces or tabs;
// nothing when the line is anything else or its values are refused as a
// command line would be.
std::optional<StartParams> parseReconnectLine(std::string_view line);

}  // namespace tavrin
