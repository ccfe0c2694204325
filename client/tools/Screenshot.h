#pragma once

// Saving a decoded picture as a PNG at its own resolution, and where the
// user's files go.

#include <ctime>
#include <string>

struct AVFrame;

namespace tavrin {

// Converts the picture to RGB at its full size and writes it as a PNG.
// False with the reason in `error` when it cannot.
bool savePicturePng(const AVFrame* picture, const std::string& path, std::string* error);

// The user's folder of that kind as `xdg-user-dir NAME` names it (PICTURES,
// VIDEOS), else the home folder, else the working folder.
std::string userFolder(const char* xdgName);

// "<folder>/Tavrin-YYYYmmdd-HHMMSS<extension>" for local time `when`; with
// "-2", "-3"... before the extension while such a file exists.
std::string datedFileName(const std::string& folder, std::time_t when, const std::string& extension);

}  // namespace tavrin
