/*
 * Three helpers for saving the user's files. savePicturePng converts a decoded frame of any format
 * swscale accepts into an RGB24 SDL surface of the same size, then writes it with SDL_image.
 * userFolder asks the xdg-user-dir tool, under a time limit, and falls back to the home folder or
 * ".". datedFileName then picks a name there that no file has yet.
 */
#include "client/tools/Screenshot.h"

#include <SDL.h>
#include <SDL_image.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Process.h"

namespace tavrin {

bool savePicturePng(const AVFrame* picture, const std::string& path, std::string* error) {
  if (!picture || picture->width <= 0 || picture->height <= 0) {
    *error = "no picture yet";
    return false;
  }
  const int w = picture->width, h = picture->height;
  // Source and target sizes are the same, so the cheapest filter, SWS_POINT, is enough. Both
  // unique_ptrs free their object on every return path.
  std::unique_ptr<SwsContext, void (*)(SwsContext*)> scaler(
      sws_getContext(w, h, AVPixelFormat(picture->format), w, h, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr),
      sws_freeContext);
  if (!scaler) {
    *error = "the picture's format cannot be converted";
    return false;
  }
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
      SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_RGB24), SDL_FreeSurface);
  if (!surface) {
    *error = SDL_GetError();
    return false;
  }
  // RGB24 is packed into one plane; the surface's own pitch, which may be larger than 3 * w, tells
  // swscale each row's stride.
  uint8_t* planes[4] = {static_cast<uint8_t*>(surface->pixels)};
  int pitches[4] = {surface->pitch};
  sws_scale(scaler.get(), picture->data, picture->linesize, 0, h, planes, pitches);
  if (IMG_SavePNG(surface.get(), path.c_str()) != 0) {
    *error = IMG_GetError();
    return false;
  }
  return true;
}

std::string userFolder(const char* xdgName) {
  std::string folder;
  SpawnOptions options;
  options.searchPath = true;
  options.nullInput = true;
  options.output = SpawnOptions::Output::PipeQuiet;
  int error = 0;
  // When the tool cannot be started, `folder` stays empty and the fallbacks below decide.
  if (std::optional<Process> tool = Process::spawn({"xdg-user-dir", xdgName}, options, error)) {
    // It answers one line at once; one that hangs costs the shot two seconds at most.
    char buffer[4096];
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         std::chrono::steady_clock::now() < end;) {
      pollfd p{tool->output(), POLLIN, 0};
      // Polling in 100 ms steps lets the loop check the deadline even when the tool prints
      // nothing; a read of 0 means the tool closed its output.
      if (poll(&p, 1, 100) <= 0) continue;
      ssize_t n = read(tool->output(), buffer, sizeof buffer);
      if (n <= 0) break;
      folder.append(buffer, size_t(n));
    }
    tool->closeOutput();
    tool->stop(SIGTERM, std::chrono::seconds(1));
  }
  // Only the first line counts; with no newline, find gives npos and the whole text is kept.
  folder = folder.substr(0, folder.find('\n'));
  while (!folder.empty() && folder.back() == '\r') folder.pop_back();
  // xdg-user-dir answers the home folder for a kind it does not know.
  if (!folder.empty() && access(folder.c_str(), W_OK) == 0) return folder;
  const char* home = std::getenv("HOME");
  // An unset or empty HOME, or one that cannot be written, falls through to the working folder.
  if (home && *home && access(home, W_OK) == 0) return home;
  return ".";
}

std::string datedFileName(const std::string& folder, std::time_t when, const std::string& extension) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string base = folder + "/Tavrin-" + stamp;
  std::string path = base + extension;
  // Names are tried in order: the plain stamp, then "-2", "-3" and so on, until `access` finds no
  // file by that name.
  for (int n = 2; access(path.c_str(), F_OK) == 0; ++n) path = base + "-" + std::to_string(n) + extension;
  return path;
}

}  // namespace tavrin
