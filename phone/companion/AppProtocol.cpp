/*
 * Parses incoming calls and builds replies in a big-endian binary format of typed fields. A
 * message has a header (either a versioned word with the type in its low byte, or a leading name
 * length with the type after the name), a method name and a sequence id, then a struct of fields
 * ending at a stop byte. parseCall reads the header with Reader, then only steps over the argument
 * struct. Its result is Complete with a consumed byte count, Invalid, or left unset when more
 * bytes are needed. The reply builders use Writer to emit a header and a result struct whose field
 * 0 holds the value.
 */
#include "phone/companion/AppProtocol.h"

#include <cstring>

namespace tavrin::companion {

namespace {

// Wire type codes; any other code met while skipping marks the input bad.
enum FieldType : uint8_t {
  T_STOP = 0,
  T_BOOL = 2,
  T_BYTE = 3,
  T_DOUBLE = 4,
  T_I16 = 6,
  T_I32 = 8,
  T_I64 = 10,
  T_STRING = 11,
  T_STRUCT = 12,
  T_MAP = 13,
  T_SET = 14,
  T_LIST = 15,
};

// A header word with its top bit set must match this in its top 16 bits; its low byte carries the
// message type.
constexpr uint32_t VERSION_1 = 0x80010000;
constexpr uint32_t VERSION_MASK = 0xffff0000;

// A reading position that knows whether it ran out of bytes (more may come)
// or met something no message can hold (never will).
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool short_ = false;
  bool bad = false;
  size_t at = 0;

  // short_ sticks once any read would pass the end, so every later read fails and at never passes
  // size_.
  bool need(size_t n) {
    if (size_ - at < n) short_ = true;
    return !short_ && !bad;
  }
  uint8_t u8() {
    if (!need(1)) return 0;
    return data_[at++];
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    uint32_t v = uint32_t(data_[at]) << 24 | uint32_t(data_[at + 1]) << 16 | uint32_t(data_[at + 2]) << 8 |
                 data_[at + 3];
    at += 4;
    return v;
  }
  void skipBytes(size_t n) {
    if (need(n)) at += n;
  }
  bool ok() const { return !short_ && !bad; }

  // Steps over one value of `type`.
  void skip(uint8_t type, int depth) {
    // Nesting deeper than MAX_NESTING is bad input, which bounds the recursion.
    if (depth > MAX_NESTING) {
      bad = true;
      return;
    }
    switch (type) {
      case T_BOOL:
      case T_BYTE:
        skipBytes(1);
        return;
      case T_I16:
        skipBytes(2);
        return;
      case T_I32:
        skipBytes(4);
        return;
      case T_DOUBLE:
      case T_I64:
        skipBytes(8);
        return;
      case T_STRING: {
        // A length that reads as negative is bad; a valid length still needs all its bytes
        // present.
        int32_t length = int32_t(u32());
        if (ok() && length < 0) bad = true;
        if (ok()) skipBytes(size_t(length));
        return;
      }
      case T_STRUCT:
        // Each field is a type byte, a two-byte id and then its value, until a stop byte.
        while (ok()) {
          uint8_t field = u8();
          if (!ok() || field == T_STOP) return;
          skipBytes(2);
          skip(field, depth + 1);
        }
        return;
      case T_MAP: {
        // Key type, value type and count come first: a map of 2 i32-to-i32 pairs takes 6 header
        // bytes, then 2 × (4 + 4) = 16 bytes.
        uint8_t key = u8(), value = u8();
        int32_t count = int32_t(u32());
        if (ok() && count < 0) bad = true;
        for (int32_t i = 0; i < count && ok(); ++i) {
          skip(key, depth + 1);
          skip(value, depth + 1);
        }
        return;
      }
      case T_SET:
      case T_LIST: {
        uint8_t element = u8();
        int32_t count = int32_t(u32());
        if (ok() && count < 0) bad = true;
        for (int32_t i = 0; i < count && ok(); ++i) skip(element, depth + 1);
        return;
      }
      default:
        bad = true;
    }
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

class Writer {
 public:
  std::vector<uint8_t> bytes;
  void u8(uint8_t v) { bytes.push_back(v); }
  void u16(uint16_t v) {
    u8(uint8_t(v >> 8));
    u8(uint8_t(v));
  }
  void u32(uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(uint8_t(v >> shift));
  }
  void string(const std::string& s) {
    u32(uint32_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
  }
  void message(const std::string& name, uint8_t type, int32_t seqid) {
    u32(VERSION_1 | type);
    string(name);
    u32(uint32_t(seqid));
  }
  void field(uint8_t type, int16_t id) {
    u8(type);
    u16(uint16_t(id));
  }
};

}  // namespace

ThriftCall parseCall(const uint8_t* data, size_t size) {
  ThriftCall call;
  Reader in(data, size);
  uint32_t first = in.u32();
  if (!in.ok()) return call;
  // Top bit set picks the versioned header; otherwise the first word is the name length.
  if (first & 0x80000000u) {
    if ((first & VERSION_MASK) != VERSION_1) {
      call.status = ThriftCall::Status::Invalid;
      return call;
    }
    call.type = uint8_t(first & 0xff);
    uint32_t length = in.u32();
    // An overlong name makes the call invalid at once rather than waiting for more bytes.
    if (in.ok() && length > MAX_METHOD_NAME) in.bad = true;
    if (in.ok() && in.need(length)) {
      call.name.assign(reinterpret_cast<const char*>(data + in.at), length);
      in.at += length;
    }
    call.seqid = int32_t(in.u32());
  } else {
    if (first > MAX_METHOD_NAME) in.bad = true;
    if (in.ok() && in.need(first)) {
      call.name.assign(reinterpret_cast<const char*>(data + in.at), first);
      in.at += first;
    }
    call.type = in.u8();
    call.seqid = int32_t(in.u32());
  }
  // The arguments are only skipped, so consumed covers the whole message, arguments included.
  in.skip(T_STRUCT, 0);
  // When bytes ran short, status and consumed keep their initial values, so the caller can parse
  // again once more data arrives.
  if (in.bad) {
    call.status = ThriftCall::Status::Invalid;
  } else if (!in.short_) {
    call.status = ThriftCall::Status::Complete;
    call.consumed = in.at;
  }
  return call;
}

std::vector<uint8_t> boolReply(const std::string& name, int32_t seqid, bool value) {
  Writer out;
  out.message(name, T_REPLY, seqid);
  out.field(T_BOOL, 0);
  out.u8(value ? 1 : 0);
  out.u8(T_STOP);
  return out.bytes;
}

std::vector<uint8_t> i32Reply(const std::string& name, int32_t seqid, int32_t value) {
  Writer out;
  out.message(name, T_REPLY, seqid);
  out.field(T_I32, 0);
  out.u32(uint32_t(value));
  out.u8(T_STOP);
  return out.bytes;
}

// Field 0 is a nested struct with width as field 1 and height as field 2; the two stop bytes close
// the inner and then the outer struct.
std::vector<uint8_t> deviceInfoReply(const std::string& name, int32_t seqid, DeviceInfo info) {
  Writer out;
  out.message(name, T_REPLY, seqid);
  out.field(T_STRUCT, 0);
  out.field(T_I32, 1);
  out.u32(uint32_t(info.width));
  out.field(T_I32, 2);
  out.u32(uint32_t(info.height));
  out.u8(T_STOP);
  out.u8(T_STOP);
  return out.bytes;
}

// The exception body holds the message as field 1 and the numeric type as field 2.
std::vector<uint8_t> exceptionReply(const std::string& name, int32_t seqid, AppExceptionType type,
                                    const std::string& message) {
  Writer out;
  out.message(name, T_EXCEPTION, seqid);
  out.field(T_STRING, 1);
  out.string(message);
  out.field(T_I32, 2);
  out.u32(uint32_t(type));
  out.u8(T_STOP);
  return out.bytes;
}

}  // namespace tavrin::companion
