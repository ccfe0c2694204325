#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// Video settings handed to the phone's capture server and to the client;
// -1 where Config.ini does not say.
struct VideoSettings {
  int32_t width = -1;
  int32_t height = -1;
  int32_t bitRate = -1;

  bool operator==(const VideoSettings&) const = default;
};

// The user's Config.ini when it exists, else hostPath("Config.ini").
std::string configFilePath();

// Where the launcher's settings live: the user's own Config.ini
// (userConfigDir()/Config.ini) when there is one, read in place of the one
// shipped in the host directory, which is read only. The launcher only reads
// the file.
class ConfigManager {
 public:
  // Follows configFilePath() at every read: a user's Config.ini saved while
  // the process runs (the window's settings) counts from the next mirror on.
  ConfigManager() = default;
  explicit ConfigManager(std::string path) : path_(std::move(path)) {}

  std::string path() const { return path_.empty() ? configFilePath() : path_; }

  // DefaultVideoWidth, DefaultVideoHeight, DefaultVideoBitrate of section
  // DEFAULT, -1 each when the file or the key is missing; then this run's
  // overrides from the environment (VideoOverrides.h).
  VideoSettings videoSettings() const;

 private:
  std::string path_;
};

// Reads the settings through the process-wide ConfigManager. False only for
// an absent output; a missing file or key still gives true with -1 values.
bool readVideoSettings(VideoSettings* out);

}  // namespace tavrin
