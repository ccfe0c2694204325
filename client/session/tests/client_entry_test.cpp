#include <gtest/gtest.h>

#include <map>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

using namespace tavrin::test;

static const std::string CLIENT = std::string(TAVRIN_BIN_DIR) + "/TavrinMirrorClient";

// Every refused start ends with -1 (status 255) before any window exists.
TEST(ClientEntry, RefusedStartsExitWithMinusOne) {
  using Args = std::vector<std::string>;
  struct Case { const char* why; Args args; } cases[] = {
      {"8 arguments", {"127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "720"}},
      {"10 arguments", {"127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "720", "1280", "1"}},
      {"no arguments", {}},
      {"displayWidth 0", {"127.0.0.1", "2539", "12347", "0", "0", "1920", "0", "720", "1280"}},
      {"displayWidth text", {"127.0.0.1", "2539", "12347", "0", "wide", "1920", "0", "720", "1280"}},
      {"videoWidth 0", {"127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "0", "1280"}},
      {"empty host", {"", "2539", "12347", "0", "1080", "1920", "0", "720", "1280"}},
      {"16-character host", {"192.168.100.1000", "2539", "12347", "0", "1080", "1920", "0", "720", "1280"}},
  };
  for (const auto& c : cases) {
    TempDir runtime, logs;
    Args argv{CLIENT};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string output;
    auto status = runCommand(argv, &output, 10s,
                             {{"XDG_RUNTIME_DIR", runtime.path()}, {"TAVRIN_LOG_DIR", logs.path()}});
    EXPECT_EQ(status, 255) << c.why;
    EXPECT_EQ(output, "") << c.why;  // the client writes nothing to its console
    EXPECT_FALSE(readFile(logs.file("TavrinMirrorClient.log")).empty()) << c.why;
  }
}

// Without a display to show it on, the client says so in its log and ends
// as a failed start at once, instead of mirroring into a window nobody sees.
TEST(ClientEntry, NoDisplayEndsWithMinusOne) {
  const struct {
    const char* why;
    std::map<std::string, std::string> env;
  } cases[] = {
      {"DISPLAY names no server", {{"DISPLAY", ":987"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}},
      {"no display at all", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}}},
  };
  for (const auto& c : cases) {
    TempDir runtime, logs;
    auto env = c.env;
    env["XDG_RUNTIME_DIR"] = runtime.path();
    env["TAVRIN_LOG_DIR"] = logs.path();
    std::string output;
    auto status = runCommand({CLIENT, "127.0.0.1", "2539", "12347", "0", "1080", "1920", "0", "720", "1280"},
                             &output, 10s, env);
    EXPECT_EQ(status, 255) << c.why;
    EXPECT_EQ(output, "") << c.why;  // nothing from a Wayland attempt either
    EXPECT_NE(readFile(logs.file("TavrinMirrorClient.log")).find("window not created"), std::string::npos)
        << c.why << ": " << readFile(logs.file("TavrinMirrorClient.log"));
  }
}
