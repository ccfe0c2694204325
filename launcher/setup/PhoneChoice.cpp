/*
 * Keeps one process-wide chosen serial behind a mutex. choosePhone writes it, and the other
 * functions take a copy through chosenPhone, so a choice made during a call only affects later
 * calls.
 */
#include "launcher/setup/PhoneChoice.h"

#include <algorithm>
#include <mutex>

namespace tavrin {
namespace {

std::mutex choiceLock;
std::string chosen;  // guarded by choiceLock

// adb commands that talk to the server and name no phone.
bool serverCommand(const std::string& command) {
  // Only the first argument is matched against these names.
  static const char* const commands[] = {"devices", "start-server", "kill-server", "connect", "disconnect",
                                         "version", "reconnect"};
  return std::any_of(std::begin(commands), std::end(commands), [&](const char* c) { return command == c; });
}

}  // namespace

void choosePhone(const std::string& serial) {
  std::lock_guard lock(choiceLock);
  chosen = serial;
}

std::string chosenPhone() {
  std::lock_guard lock(choiceLock);
  return chosen;
}

void narrowToChosenPhone(std::vector<std::string>& serials) {
  const std::string serial = chosenPhone();
  if (serial.empty()) return;
  // Presence is checked before clearing. With the choice B, {A, B} becomes {B}; with the choice C,
  // it becomes {}.
  bool present = std::find(serials.begin(), serials.end(), serial) != serials.end();
  serials.clear();
  if (present) serials.push_back(serial);
}

std::vector<std::string> withChosenPhone(const std::vector<std::string>& args) {
  const std::string serial = chosenPhone();
  // {"shell","ls"} becomes {"-s",serial,"shell","ls"}. {"devices"} or {"-s","X","shell"} stay as
  // given.
  if (serial.empty() || args.empty() || args.front() == "-s" || serverCommand(args.front())) return args;
  std::vector<std::string> named = {"-s", serial};
  named.insert(named.end(), args.begin(), args.end());
  return named;
}

}  // namespace tavrin
