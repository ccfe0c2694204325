#pragma once

// The companion service's wire format: Thrift's binary protocol as the
// launcher's generated AppInfo client speaks it, for the five calls of the
// service and nothing more (Debian has no Thrift library built for the
// phone's processors).
//
//   call    : 80 01 00 01 | name length (i32) | name | seqid (i32) | args
//             (the older form without the version word is read too:
//              name length | name | type (i8) | seqid)
//   args    : a struct; the calls take none, so it is a lone STOP (00)
//   reply   : 80 01 00 02 | name length | name | seqid | result struct
//   result  : field 0 of the call's type, then STOP
//               bool   : 02 | 00 00 | 00 or 01
//               i32    : 08 | 00 00 | value (i32)
//               struct : 0c | 00 00 | DeviceInfo
//   DeviceInfo : 08 00 01 width (i32) | 08 00 02 height (i32) | 00
//   exception  : 80 01 00 03 | name | seqid | TApplicationException
//                (01: string message, 02: i32 type)
// All integers are big-endian.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::companion {

enum ThriftMessageType : uint8_t { T_CALL = 1, T_REPLY = 2, T_EXCEPTION = 3, T_ONEWAY = 4 };

// TApplicationException's kinds that this service sends.
enum AppExceptionType : int32_t { APP_UNKNOWN_METHOD = 1, APP_INTERNAL_ERROR = 6, APP_PROTOCOL_ERROR = 7 };

struct ThriftCall {
  enum class Status { Incomplete, Invalid, Complete };
  Status status = Status::Incomplete;
  std::string name;
  uint8_t type = 0;
  int32_t seqid = 0;
  size_t consumed = 0;  // bytes of the whole message, arguments included
};

// The longest method name and the deepest nesting a call may carry; the
// service's own names are short and its calls flat.
constexpr size_t MAX_METHOD_NAME = 256;
constexpr int MAX_NESTING = 16;

// Reads one call from the front of `data`: Complete with its size, or
// Incomplete while bytes are missing, or Invalid when no well-formed
// message can start this way.
ThriftCall parseCall(const uint8_t* data, size_t size);

struct DeviceInfo {
  int32_t width = 0;
  int32_t height = 0;
};

// Replies, byte for byte as above.
std::vector<uint8_t> boolReply(const std::string& name, int32_t seqid, bool value);
std::vector<uint8_t> i32Reply(const std::string& name, int32_t seqid, int32_t value);
std::vector<uint8_t> deviceInfoReply(const std::string& name, int32_t seqid, DeviceInfo info);
std::vector<uint8_t> exceptionReply(const std::string& name, int32_t seqid, AppExceptionType type,
                                    const std::string& message);

}  // namespace tavrin::companion
