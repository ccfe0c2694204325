// A loadable module that reports the host directory as seen from inside it.
#include <string>

#include "launcher/setup/HostDirectory.h"

extern "C" const char* tavrinTestHostDirectory() {
  static thread_local std::string dir;
  dir = tavrin::hostDirectory();
  return dir.c_str();
}
