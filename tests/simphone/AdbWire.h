#pragma once

// What a phone's adb daemon speaks to the adb server over TCP 5555.
//
// Every message is a 24-byte header and `length` payload bytes:
//
//   offset 0        4       8       12       16      20      24
//          +--------+-------+-------+--------+-------+-------+------------+
//          |command | arg0  | arg1  | length | check | magic | payload... |
//          +--------+-------+-------+--------+-------+-------+------------+
//   all words 32-bit little-endian; check = byte sum of the payload (not
//   looked at from protocol 0x01000001 on); magic = command ^ 0xffffffff.
//
//   server                         phone
//   CNXN version maxdata "host::.."   --->
//                                <--- CNXN version maxdata "device::...features=..."
//                                     (or AUTH TOKEN, and AUTH TOKEN again for
//                                      every SIGNATURE: "unauthorized")
//   OPEN local 0 "service\0"       --->
//                                <--- OKAY phoneLocal serverLocal  | CLSE 0 serverLocal
//   WRTE a b data  <--->  OKAY b a    (one unacknowledged WRTE per direction)
//   CLSE a b       <--->              (either end)
//
// Inside "shell,v2" streams, packets [id:1][length:4 LE][data]; inside
// "sync:" streams, requests [id:4][length:4 LE][data] (see SyncSession.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::simphone {

constexpr uint32_t A_CNXN = 0x4e584e43;
constexpr uint32_t A_AUTH = 0x48545541;
constexpr uint32_t A_OPEN = 0x4e45504f;
constexpr uint32_t A_OKAY = 0x59414b4f;
constexpr uint32_t A_CLSE = 0x45534c43;
constexpr uint32_t A_WRTE = 0x45545257;

constexpr uint32_t A_VERSION = 0x01000001;
constexpr uint32_t MAX_PAYLOAD = 256 * 1024;

constexpr uint32_t AUTH_TOKEN = 1;
constexpr uint32_t AUTH_SIGNATURE = 2;
constexpr uint32_t AUTH_RSAPUBLICKEY = 3;

constexpr size_t HEADER_SIZE = 24;

inline uint32_t getWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void appendWord(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

struct AdbHeader {
  uint32_t command = 0;
  uint32_t arg0 = 0;
  uint32_t arg1 = 0;
  uint32_t length = 0;
};

// The header's fields, or nothing when its magic does not match its command.
std::optional<AdbHeader> decodeHeader(const uint8_t (&bytes)[HEADER_SIZE]);
// Header and payload, ready to send.
std::string encodeMessage(uint32_t command, uint32_t arg0, uint32_t arg1, const std::string& payload = {});

// Shell protocol v2 packet ids.
enum ShellId : uint8_t {
  SHELL_STDIN = 0,
  SHELL_STDOUT = 1,
  SHELL_STDERR = 2,
  SHELL_EXIT = 3,
  SHELL_CLOSE_STDIN = 4,
  SHELL_WINDOW_SIZE = 5,
};
std::string encodeShellPacket(ShellId id, const std::string& data);

// Splits a byte stream into v2 packets, however it is cut.
class ShellPacketReader {
 public:
  void feed(const std::string& bytes) { buffer_ += bytes; }
  // The next whole packet, or nothing until more bytes come.
  std::optional<std::pair<uint8_t, std::string>> next();

 private:
  std::string buffer_;
};

// An OPEN's service text: "shell,v2,raw:ls -l" -> name "shell", options
// "v2,raw", argument "ls -l". The argument starts after the first colon.
struct ServiceRequest {
  std::string name;
  std::string options;
  std::string argument;
};
ServiceRequest parseService(std::string text);

// The command with every "/data/local/tmp" replaced by `sandbox`.
std::string mapPhonePaths(const std::string& command, const std::string& sandbox);

}  // namespace tavrin::simphone
