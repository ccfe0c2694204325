/*
 * Starts the phone-side mirror process. It announces itself on stdout and uses a file lock to keep
 * a second instance from running. Then it parses the options, opens the event and video ports,
 * waits for one client on each and hands both to the mirror session until it ends.
 */
#include "phone/mirror/MirrorMain.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Ports.h"
#include "common/Singleton.h"
#include "phone/mirror/EventSender.h"
#include "phone/mirror/MirrorLog.h"
#include "phone/mirror/MirrorOptions.h"
#include "phone/mirror/MirrorSessionRun.h"
#include "phone/mirror/TcpServer.h"
#include "platform/PhoneDir.h"

namespace tavrin::mirror {

namespace {

// Held (never closed) until the process ends.
int lockFd = -1;

enum class LockResult { Held, Busy, Failed };

LockResult takeInstanceLock() {
  if (!ensurePhoneDir()) {
    MIRROR_LOG("can not make the phone directory %s", phoneDir().c_str());
    return LockResult::Failed;
  }
  std::string path = phonePath("mirror.lock");
  // O_CLOEXEC keeps this descriptor out of children spawned later, so none of them holds a copy
  // that keeps the lock alive.
  lockFd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lockFd < 0) {
    MIRROR_LOG("can not open the lock file %s", path.c_str());
    return LockResult::Failed;
  }
  // A non-blocking exclusive flock: a second instance gets Busy at once instead of waiting.
  if (flock(lockFd, LOCK_EX | LOCK_NB) != 0) return LockResult::Busy;
  return LockResult::Held;
}

}  // namespace

// Only exactly "1" turns the delimiter off; unset, empty or any other value keeps it on.
bool delimiterEnabled(const char* noAud) { return !(noAud && std::strcmp(noAud, "1") == 0); }

int mirrorMain(int argc, char** argv) {
  // Printed and flushed before anything else, so it reaches whoever reads stdout even when a later
  // step fails.
  std::fputs("TOKEN-SUCCESS\n", stdout);
  std::fflush(stdout);
  // With SIGPIPE ignored, writing to a client that has left returns an error to the send call
  // instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  switch (takeInstanceLock()) {
    case LockResult::Held: break;
    case LockResult::Busy:
      MIRROR_LOG("there is already an instance running.");
      return -1;
    case LockResult::Failed: return -1;
  }

  MirrorOptions options;
  std::vector<std::string> errors;
  if (!parseCmdParams(std::vector<std::string>(argv + 1, argv + argc), options, errors)) {
    for (const auto& line : errors) MIRROR_LOG("%s", line.c_str());
    return -1;
  }

  // The event port listens before the video port does: a client goes from
  // the video connection straight to the event one and must not find that
  // port still closed while this program is busy accepting the first.
  EventSender& events = Singleton<EventSender>::instance();
  if (!events.init(EVENT_PORT)) {
    MIRROR_LOG("eventsender init failed.");
    return 0;
  }
  TcpServer videoServer;
  if (!videoServer.open(VIDEO_PORT)) {
    MIRROR_LOG("open tcp server failed.");
    return 0;
  }
  MIRROR_LOG("start waiting for client...");
  if (!videoServer.waitForClient()) {
    MIRROR_LOG("connect to client failed.");
    return 0;
  }

  MIRROR_LOG("eventsender waitforconnection.");
  if (!events.waitForConnection()) return 0;

  runMirrorSession(videoServer, events, options, delimiterEnabled(std::getenv("TAVRIN_NO_AUD")));
  videoServer.close();
  events.close();
  return 0;
}

}  // namespace tavrin::mirror
