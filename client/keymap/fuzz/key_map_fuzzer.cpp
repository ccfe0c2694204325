// The key-map reader against arbitrary file contents: parsing and reading the
// model never crash, and a model that was read writes and reads back alike.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "client/keymap/KeyMapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("keymap", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
  tavrin::KeyMapFile file;
  tavrin::GameKeyMap game;
  if (!file.load(path) || !file.readGame(game)) return 0;
  file.writeGame(game);
  tavrin::KeyMapFile again;
  again.writeGame(game);
  tavrin::GameKeyMap back;
  if (!again.readGame(back) || back.layouts.size() != game.layouts.size()) abort();
  for (size_t i = 0; i < game.layouts.size(); ++i)
    if (back.layouts[i].keys.size() != game.layouts[i].keys.size()) abort();
  return 0;
}
