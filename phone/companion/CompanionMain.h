#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// tavrincompanion: the phone side of Wi-Fi mode.
//
//   tavrincompanion         serves the AppInfo service on TCP 9091 and answers
//                           discovery probes on UDP 9092, on the address of
//                           TAVRIN_LISTEN_ADDRESS (loopback by default); prints
//                           TOKEN-SUCCESS, detaches as the phone daemon does and
//                           runs until ended. A second start finds the first
//                           running, says so and ends with 0.
//   tavrincompanion --stop  ends the phone programs running on the phone
//                           (tavrindaemon, tavrinmirror, tavrininput and the
//                           companion), so they can start again listening
//                           elsewhere; prints one "ended NAME PID" line each.
namespace tavrin::companion {

constexpr const char* COMPANION_LOG_TAG = "tavrincompanion";

// The programs --stop ends, in this order: the daemon first, so it cannot
// start another one meanwhile.
const std::vector<std::string>& phoneProgramNames();

// Ends every process running one of `names`, except `self`: SIGTERM, then
// SIGKILL to any still running after `grace`. Their ids, in the order ended.
struct Ended {
  std::string name;
  pid_t pid;
};
std::vector<Ended> endPrograms(const std::vector<std::string>& names, pid_t self, std::chrono::milliseconds grace);

int runCompanion(int argc, const char* const* argv);

}  // namespace tavrin::companion
