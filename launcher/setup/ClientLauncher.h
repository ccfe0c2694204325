#pragma once

// Starting the mirroring client with the launch parameters, waiting for its
// session to end, and the updater started when the module loads.
//
// The client's command line: PATH HOST VIDEOPORT DAEMONPORT RESERVED
// DISPLAYWIDTH DISPLAYHEIGHT ROTATION VIDEOWIDTH VIDEOHEIGHT, handed over
// as an argument vector, so blanks in the host folder's name stay inside
// the path.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/StartParams.h"

namespace tavrin {

constexpr const char* CLIENT_WINDOW_TITLE = "Tavrin";
constexpr const char* CLIENT_WINDOW_CLASS = "SDL_app";
// How long a running client is given to show its window, and how often it
// is looked for meanwhile: often enough to see a window that lives only a
// moment, as one closed just after a lost phone does.
constexpr std::chrono::seconds CLIENT_WINDOW_WAIT{20};
constexpr std::chrono::milliseconds CLIENT_WINDOW_POLL{50};

// hostPath of the client and of the updater.
std::string clientProgramPath();
std::string updaterProgramPath();

// The client's argument vector, the program path first.
std::vector<std::string> clientArguments(const std::string& program, const StartParams& params);

// Starts the client and waits for its window (looked for while the client
// runs, up to CLIENT_WINDOW_WAIT), then for its end. The client's exit code
// as the signed byte it passed to exit (so -1 stays -1); -1 when it was
// ended by a signal or cannot be waited for; 0 when it could not be
// started, ended without a window, or showed none in time, in which case
// it is left running. Blocks the calling thread for the whole session.
int startClient(const StartParams& params);
int startClient(const std::string& program, const StartParams& params);

// The process started last by startClient, 0 before the first.
pid_t lastClientProcess();

// True when a top-level window of the client's title and class exists on
// the display ($DISPLAY when empty).
bool isClientWindowOpen(const std::string& display = {});

// Starts the updater with no arguments and does not wait for it; the
// updater is not this process's child, so it leaves no zombie behind.
// Failures are ignored.
void startUpdater();
void startUpdater(const std::string& program);

}  // namespace tavrin
