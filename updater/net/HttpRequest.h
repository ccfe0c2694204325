#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tavrin {

class WorkGate;

// Blocking plain-HTTP requests of the updater. Each call sets up and tears
// down its own connection state, so any thread may call them at any time.
// Every failure is a false result; there are no retries at this level.
//
// Settings shared by all three: agent "zqget", proxy from the usual
// environment variables, connect time-out 3 s. libcurl has no send time-out;
// a transfer that moves less than one byte a second for
// HTTP_STALL_SECONDS fails instead, so a dead peer cannot hold a download
// thread forever. Only http:// addresses are accepted, checked before any
// connection is made; nothing is ever cached.

constexpr long HTTP_CONNECT_TIMEOUT_MS = 3000;
constexpr long HTTP_STALL_SECONDS = 30;
// Whole-request limits where a trickle would otherwise hold the run for
// ever: the list (small) and a HEAD (no body at all).
constexpr long HTTP_FILE_TIMEOUT_SECONDS = 60;
constexpr long HTTP_HEAD_TIMEOUT_SECONDS = 15;
constexpr size_t HTTP_READ_BLOCK = 8192;
// Receive block of the range requests, which carry the bulk of the bytes:
// an 8 KiB block costs a callback and a file write for every 8 KiB, and a
// segment (512 KiB) fits in few large ones.
constexpr size_t HTTP_RANGE_READ_BLOCK = 256 * 1024;
// How many 302 answers HttpHead follows before it gives up.
constexpr int HTTP_MAX_REDIRECTS = 10;

// Stores the resource at `url` in `path`. The status is checked first: only
// 200 and 304 create the folder (all levels) and the file. A transfer that
// breaks off, or takes longer than HTTP_FILE_TIMEOUT_SECONDS, leaves the part
// written so far and fails.
bool HttpGetFile(const std::string& url, const std::string& path);

// Size (Content-Length of a 200 or 304 answer to HEAD) and the address after
// following 302 answers (the given one when there were none). Other
// redirections (301, 307, ...) fail, as does an answer without a length or
// one of 2 GiB or more.
bool HttpHead(const std::string& url, uint32_t& size, std::string& finalUrl);

// Reads bytes first..last (last = -1: to the end, which the buffer's size
// gives) into `buffer`, from its start. Accepts 200 (for a range from byte
// 0), 206 and 304, and succeeds only when every byte of the range arrived. An
// answer with more bytes than the buffer holds (a server that ignores Range)
// fails without writing past the buffer.
// With a gate, the transfer waits at it between blocks and fails soon after
// the gate is cancelled. onData hears of each block stored, with its size,
// as it arrives.
bool HttpGetRange(const std::string& url, int32_t first, int32_t last, void* buffer, size_t bufferSize,
                  WorkGate* gate = nullptr, const std::function<void(size_t)>& onData = {});

// Takes the blocks of a range's body in order, straight from the receive
// buffer; false stops the transfer, which then fails.
using RangeWriter = std::function<bool(const char* data, size_t size)>;

// The same request with the bytes handed to `write` as they arrive instead
// of stored: `length` plays the buffer's size (the range's length; for
// last = -1, the bytes from `first` to the end), and a body longer than it
// fails before `write` hears of the excess.
bool HttpGetRange(const std::string& url, int32_t first, int32_t last, size_t length, const RangeWriter& write,
                  WorkGate* gate = nullptr);

}  // namespace tavrin
