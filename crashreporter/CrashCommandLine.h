#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin {

// The writer's command line, "/proc 431 /thread 512 /exp 140737488340000".
// The process and thread ids are 32-bit; "exp" is an address inside the
// crashed process, so it is carried as a signed 64-bit decimal.
struct CrashCommandLine {
  int32_t proc = 0;
  int32_t thread = 0;
  int64_t exp = 0;

  // A zero value counts as absent; only a complete line leads to a dump.
  bool complete() const { return proc != 0 && thread != 0 && exp != 0; }
};

// Switches start with '/' or '-'; keywords match case-sensitively by prefix;
// the value follows after any spaces or '=' signs, with an optional sign.
// Values past the type's range saturate.
CrashCommandLine parseCrashCommandLine(std::string_view text);

}  // namespace tavrin
