#pragma once

// The phone every later job uses when more than one is attached. The host
// names it once (empty: no choice, the first phone listed, as before); from
// then on listings are narrowed to it and the adb tool's commands name it.
// Set on the host's main loop, read by jobs on the worker pool: guarded by a
// lock of its own.

#include <string>
#include <vector>

namespace tavrin {

void choosePhone(const std::string& serial);
// The serial chosen, empty when none.
std::string chosenPhone();

// Without a choice `serials` is left as it is; with one, it keeps only the
// chosen phone, or becomes empty when that phone is not among them (a job
// then finds no phone rather than taking another one).
void narrowToChosenPhone(std::vector<std::string>& serials);

// The adb tool's arguments naming the chosen phone: "-s SERIAL" put in front
// of a command meant for one phone. Commands of the server itself, and
// arguments that already name a phone, are left as they are.
std::vector<std::string> withChosenPhone(const std::vector<std::string>& args);

}  // namespace tavrin
