/*
 * Implements the simulated phone's wire helpers. Message headers are decoded and encoded word by
 * word in little-endian order, and shell v2 packets are framed and split out of a buffered stream.
 * OPEN service texts and phone paths are rewritten as well.
 */
#include "tests/simphone/AdbWire.h"

namespace tavrin::simphone {

std::optional<AdbHeader> decodeHeader(const uint8_t (&bytes)[HEADER_SIZE]) {
  AdbHeader h;
  h.command = getWord(bytes);
  h.arg0 = getWord(bytes + 4);
  h.arg1 = getWord(bytes + 8);
  h.length = getWord(bytes + 12);
  // Only the magic at offset 20 is checked; the byte sum at offset 16 is never read.
  if (getWord(bytes + 20) != (h.command ^ 0xffffffffu)) return std::nullopt;
  return h;
}

std::string encodeMessage(uint32_t command, uint32_t arg0, uint32_t arg1, const std::string& payload) {
  uint32_t sum = 0;
  // The sum is unsigned, so it wraps around on long payloads.
  for (unsigned char c : payload) sum += c;
  std::string out;
  out.reserve(HEADER_SIZE + payload.size());
  appendWord(out, command);
  appendWord(out, arg0);
  appendWord(out, arg1);
  appendWord(out, uint32_t(payload.size()));
  appendWord(out, sum);
  appendWord(out, command ^ 0xffffffffu);
  out += payload;
  return out;
}

std::string encodeShellPacket(ShellId id, const std::string& data) {
  // One id byte, then the length as a little-endian word, then the data.
  std::string out(1, char(id));
  appendWord(out, uint32_t(data.size()));
  return out + data;
}

std::optional<std::pair<uint8_t, std::string>> ShellPacketReader::next() {
  if (buffer_.size() < 5) return std::nullopt;
  uint32_t length = getWord(reinterpret_cast<const uint8_t*>(buffer_.data()) + 1);
  // This compares the length with the buffer size minus 5, which cannot drop below zero here, so 5
  // is never added to a huge length where the sum could wrap.
  if (buffer_.size() - 5 < length) return std::nullopt;
  std::pair<uint8_t, std::string> packet{uint8_t(buffer_[0]), buffer_.substr(5, length)};
  buffer_.erase(0, 5 + size_t(length));
  return packet;
}

ServiceRequest parseService(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  ServiceRequest r;
  size_t colon = text.find(':');
  // With no colon, npos takes the whole text as the head: "shell,v2" gives name "shell", options
  // "v2" and no argument.
  std::string head = text.substr(0, colon);
  if (colon != std::string::npos) r.argument = text.substr(colon + 1);
  size_t comma = head.find(',');
  r.name = head.substr(0, comma);
  if (comma != std::string::npos) r.options = head.substr(comma + 1);
  return r;
}

std::string mapPhonePaths(const std::string& command, const std::string& sandbox) {
  static const std::string PHONE_TMP = "/data/local/tmp";
  std::string out;
  size_t from = 0;
  for (size_t at; (at = command.find(PHONE_TMP, from)) != std::string::npos; from = at + PHONE_TMP.size())
    out += command.substr(from, at - from) + sandbox;
  return out + command.substr(from);
}

}  // namespace tavrin::simphone
