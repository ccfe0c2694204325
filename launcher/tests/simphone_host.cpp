// Starts the real adb server on a private port and a simulated phone attached
// to it, for tests and demos that are not C++ (node tests, scripts/demo).
//
//   simphone_host [--unauthorized] [--display :N [--display-sockets DIR]] [--env NAME=VALUE]...
//                 [--phones N]
//
// Prints one JSON line: {"ok":true,"serial":...,"address":...,"sandbox":...,
// "root":...,"env":{...the variables an adb tool run needs...},"phones":[{"serial":...,
// "sandbox":...,"root":...}...]} (the first phone's fields also at the top;
// --phones attaches that many, 1 by default) or {"ok":false,"skip":
// REASON}; then keeps both until its standard input closes or it receives
// SIGTERM or SIGINT, and stops them.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/simphone/SimPhoneFixture.h"

using namespace tavrin;

namespace {

volatile sig_atomic_t stopping = 0;

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  test::SimulatedPhone::Options options;
  int count = 1;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--unauthorized") {
      options.unauthorized = true;
    } else if (arg == "--display" && i + 1 < argc) {
      options.display = argv[++i];
    } else if (arg == "--display-sockets" && i + 1 < argc) {
      options.displaySockets = argv[++i];
    } else if (arg == "--env" && i + 1 < argc) {
      options.env.push_back(argv[++i]);
    } else if (arg == "--phones" && i + 1 < argc) {
      count = std::atoi(argv[++i]);
    } else {
      fprintf(stderr,
              "usage: simphone_host [--unauthorized] [--display :N [--display-sockets DIR]] [--env NAME=VALUE]...\n"
              "                     [--phones N]\n");
      return 2;
    }
  }
  struct sigaction action {};
  action.sa_handler = [](int) { stopping = 1; };
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  test::AdbServer adb;
  if (!adb.ok()) {
    printf("{\"ok\":false,\"skip\":%s}\n", quoted("adb server: " + adb.error()).c_str());
    return 0;
  }
  std::vector<std::unique_ptr<test::SimulatedPhone>> phones;
  std::string list;
  for (int i = 0; i < std::max(count, 1); ++i) {
    auto phone = std::make_unique<test::SimulatedPhone>(options);
    if (!phone->ok()) {
      printf("{\"ok\":false,\"skip\":%s}\n", quoted(phone->skipReason()).c_str());
      return 0;
    }
    if (!phone->attach(adb, options.unauthorized ? "unauthorized" : "device")) {
      printf("{\"ok\":false,\"skip\":\"the adb server did not list the phone\"}\n");
      return 1;
    }
    list += std::string(list.empty() ? "" : ",") + "{\"serial\":" + quoted(phone->serial()) +
            ",\"sandbox\":" + quoted(phone->sandbox()) + ",\"root\":" + quoted(phone->root()) + "}";
    phones.push_back(std::move(phone));
  }
  const test::SimulatedPhone& phone = *phones.front();
  std::string env;
  for (const auto& [name, value] : adb.env()) env += (env.empty() ? "" : ",") + quoted(name) + ":" + quoted(value);
  printf("{\"ok\":true,\"serial\":%s,\"address\":%s,\"sandbox\":%s,\"root\":%s,\"env\":{%s},\"phones\":[%s]}\n",
         quoted(phone.serial()).c_str(), quoted(phone.address()).c_str(), quoted(phone.sandbox()).c_str(),
         quoted(phone.root()).c_str(), env.c_str(), list.c_str());
  fflush(stdout);

  pollfd in{0, POLLIN, 0};
  char buffer[256];
  while (!stopping) {
    if (poll(&in, 1, 500) <= 0) continue;
    if (read(0, buffer, sizeof buffer) <= 0) break;
  }
  for (auto& p : phones) p->stop();
  adb.stop();
  return 0;
}
