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
constexpr int CLIENT_WINDOW_TRIES = 2;
constexpr std::chrono::milliseconds CLIENT_WINDOW_PAUSE{500};

// hostPath of the client and of the updater.
std::string clientProgramPath();
std::string updaterProgramPath();

// The client's argument vector, the program path first.
std::vector<std::string> clientArguments(const std::string& program, const StartParams& params);

// Starts the client and waits for its window (two looks, 500 ms apart),
// then for its end. The client's exit code as the signed byte it passed to
// exit (so -1 stays -1); -1 when it was ended by a signal or cannot be
// waited for; 0 when it could not be started or showed no window, in which
// case it is left running. Blocks the calling thread for the whole session.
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
