#pragma once

// What the companion service answers, apart from its sockets: one complete
// call in, the reply's bytes out.

#include <cstdint>
#include <optional>
#include <vector>

#include "phone/companion/AppProtocol.h"
#include "phone/mirror/DumpsysDisplay.h"

namespace tavrin::companion {

// Where the answers come from; asked anew for every call, since the phone
// turns between calls.
class IPhoneFacts {
 public:
  // The built-in display as the phone reports it (natural-orientation size
  // and rotation); none when the phone would not say.
  virtual std::optional<mirror::DumpsysDisplay> display() = 0;

 protected:
  ~IPhoneFacts() = default;
};

// The reply to `call` (Complete):
//   ping                -> true
//   getDeviceInfo       -> the display's width and height
//   getVideoInfo        -> the same size: the capture server streams the
//                          display at its own size unless told another
//   getDpyOri           -> the display's rotation, 0..3
//   hasPermanentMenuKey -> false (phones with a menu key predate the
//                          Android versions served)
// An unknown method gets an UNKNOWN_METHOD exception, a display the phone
// does not report an INTERNAL_ERROR exception; a one-way call gets nothing.
// A message that is no call gets nothing either: the caller drops the
// connection (`drop` set).
std::vector<uint8_t> answerCall(const ThriftCall& call, IPhoneFacts& facts, bool* drop);

// `dumpsys display`, run and read within `timeout` ms.
class DumpsysFacts : public IPhoneFacts {
 public:
  explicit DumpsysFacts(int timeoutMs = 2000) : timeoutMs_(timeoutMs) {}
  std::optional<mirror::DumpsysDisplay> display() override;

 private:
  int timeoutMs_;
};

}  // namespace tavrin::companion
