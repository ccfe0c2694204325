/*
 * Encodes and checks the input channel's frames as pure functions over caller buffers. A sender
 * fills a payload with a payload builder and wraps it with buildFrame. The daemon checks a
 * received request with frameIsWellFormed and the command's parse function. The client reads a
 * reply's length word, lets replyStepAfterLength say how much more to read, then hands the whole
 * frame to parseReply. ContactList and Reply point into the caller's bytes, which must outlive
 * them.
 */
#include "common/protocol/InputProtocol.h"

#include <cstring>

namespace tavrin {

size_t buildFrame(uint32_t word, const void* payload, size_t payloadSize, uint8_t* out,
                  size_t capacity) {
  // Written as a subtraction so payloadSize + 16 cannot wrap: with capacity 256 a 240-byte payload
  // fits exactly and 241 is refused.
  if (payloadSize > capacity || capacity - payloadSize < FRAME_OVERHEAD) return 0;
  if (payloadSize && !payload) return 0;
  size_t length = payloadSize + FRAME_OVERHEAD;
  // The length counts the header and trailer too, so an 8-byte point payload gives 24.
  writeLe32(out, uint32_t(length));
  writeLe32(out + 4, INPUT_FRAME_MAGIC);
  writeLe32(out + 8, word);
  if (payloadSize) std::memcpy(out + FRAME_PAYLOAD_OFFSET, payload, payloadSize);
  // The trailer sits right after the payload, at 12 + n; readers find it from the end, at length -
  // 4.
  writeLe32(out + FRAME_PAYLOAD_OFFSET + payloadSize, word);
  return length;
}

size_t buildPointPayload(int32_t x, int32_t y, uint8_t out[8]) {
  writeLe32(out, uint32_t(x));
  writeLe32(out + 4, uint32_t(y));
  return 8;
}

size_t buildKeyPayload(uint32_t keyCode, uint8_t out[4]) {
  writeLe32(out, keyCode);
  return 4;
}

size_t buildContactsPayload(const Contact* contacts, uint32_t count, uint8_t* out,
                            size_t capacity) {
  // Computed in 64 bits so a huge count cannot wrap; 19 contacts give 4 + 228 = 232 bytes.
  uint64_t size = 4 + uint64_t(CONTACT_RECORD_SIZE) * count;
  // Nothing is written to out when the payload is refused.
  if (size > capacity || (count && !contacts)) return 0;
  writeLe32(out, count);
  uint8_t* p = out + 4;
  for (uint32_t i = 0; i < count; ++i, p += CONTACT_RECORD_SIZE) {
    writeLe32(p, uint32_t(contacts[i].id));
    writeLe32(p + 4, uint32_t(contacts[i].x));
    writeLe32(p + 8, uint32_t(contacts[i].y));
  }
  return size_t(size);
}

bool frameIsWellFormed(const uint8_t* frame, size_t length) {
  if (!frame || length < FRAME_OVERHEAD) return false;
  // Only the trailer and the word at offset 8 are compared; the magic and the frame's own length
  // word are not read.
  return readLe32(frame + length - 4) == readLe32(frame + 8);
}

std::optional<Point> parsePointPayload(const uint8_t* payload, size_t size) {
  if (!payload || size < 8) return std::nullopt;
  return Point{int32_t(readLe32(payload)), int32_t(readLe32(payload + 4))};
}

std::optional<uint32_t> parseKeyPayload(const uint8_t* payload, size_t size) {
  if (!payload || size < 4) return std::nullopt;
  return readLe32(payload);
}

Contact ContactList::operator[](uint32_t i) const {
  // There is no bounds check here: i must be below count().
  const uint8_t* p = records_ + size_t(i) * CONTACT_RECORD_SIZE;
  return Contact{int32_t(readLe32(p)), int32_t(readLe32(p + 4)), int32_t(readLe32(p + 8))};
}

std::optional<ContactList> parseContactsPayload(const uint8_t* payload, size_t size) {
  // The 16-byte minimum holds even for count 0, so 15 bytes are refused whatever the count says.
  if (!payload || size < 16) return std::nullopt;
  uint32_t count = readLe32(payload);
  // 64-bit arithmetic: a count whose 12 * count wraps in 32 bits must not pass.
  if (4 + uint64_t(CONTACT_RECORD_SIZE) * count > size) return std::nullopt;
  return ContactList(count, payload + 4);
}

ReplyStep replyStepAfterLength(uint32_t length) {
  // The 4 length bytes are already read, so the discard count is length - 4: 257 means throw away
  // 253, then fail.
  if (length > MAX_REPLY_PAYLOAD) return {ReplyStep::DiscardAndFail, length - 4};
  // Shorter than its own length word: nothing sensible to read.
  if (length < 4) return {ReplyStep::Fail, 0};
  // Lengths 4 to 15 pass this step (10 means read 6 more) and are refused afterwards by
  // parseReply's 16-byte minimum.
  return {ReplyStep::ReadRest, length - 4};
}

std::optional<Reply> parseReply(const uint8_t* frame, size_t length) {
  if (!frameIsWellFormed(frame, length) || length > MAX_REPLY_FRAME) return std::nullopt;
  uint32_t status = readLe32(frame + 8);
  // The payload size is the frame length less the 16 bytes of overhead, and the payload pointer
  // stays inside the caller's frame.
  return Reply{status, frame + FRAME_PAYLOAD_OFFSET, uint32_t(length - FRAME_OVERHEAD)};
}

}  // namespace tavrin
