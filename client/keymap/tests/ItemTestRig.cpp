/*
 * Builds, once per test program, a program directory for the item tests: 16×16 solid-colour PNG
 * pictures, a link to the test font and an empty KeyMaps folder. TAVRIN_HOME and XDG_CONFIG_HOME
 * are pointed at temporary folders. The first call to itemDataHome does all of this, and later
 * calls return the same path.
 */
#include "client/keymap/tests/ItemTestRig.h"

#include <SDL.h>
#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/TempDir.h"

namespace tavrin::test {

namespace {

bool writePicture(const std::string& path, Uint8 r, Uint8 g, Uint8 b) {
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGBA32);
  if (!surface) return false;
  SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, r, g, b, 255));
  // IMG_SavePNG returns 0 on success; the surface is freed whether or not the save worked.
  bool saved = IMG_SavePNG(surface, path.c_str()) == 0;
  SDL_FreeSurface(surface);
  return saved;
}

}  // namespace

const std::string& itemDataHome() {
  // Held by a static pointer that is never deleted, so the directory lasts for the whole test
  // program.
  static TempDir* home = [] {
    auto dir = new TempDir();
    std::string data = dir->file("Data");
    mkdir(data.c_str(), 0755);
    writePicture(data + "/keybutton.png", 255, 0, 0);
    writePicture(data + "/quickviewbutton.png", 0, 0, 255);
    writePicture(data + "/mousestick.png", 255, 255, 0);
    writePicture(data + "/keyhint.png", 0, 255, 0);
    writePicture(data + "/keybuttonback_v.png", 128, 128, 128);
    writePicture(data + "/keybuttonback_h.png", 64, 64, 64);
    mkdir(dir->file("KeyMaps").c_str(), 0755);
    // A link rather than a copy: the font file stays where TEST_FONT names it.
    symlink(TEST_FONT, (data + "/font.ttf").c_str());
    setenv("TAVRIN_HOME", dir->path().c_str(), 1);
    // Saved copies of shipped maps go here, never into the real user's folder.
    static TempDir config;
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    return dir;
  }();
  return home->path();
}

}  // namespace tavrin::test
