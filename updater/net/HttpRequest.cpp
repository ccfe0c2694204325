/*
 * Performs the updater's blocking libcurl requests, each on its own easy handle from openRequest,
 * which applies the shared limits. HttpGetFile streams a body through FileSink, which opens the
 * target file only after the first block shows an accepted status. HttpHead follows 302 answers
 * itself, one request per hop. Both range reads feed RangeSink, which checks status, gate and
 * capacity on every block before the caller's writer sees the data. A write callback returning
 * less than it was given makes curl_easy_perform fail.
 */
#include "updater/net/HttpRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/UniqueFd.h"
#include "updater/base/WorkGate.h"
#include "updater/net/UrlParser.h"

namespace tavrin {

namespace {

// libcurl's global set-up is not thread-safe; do it once, before any handle.
void initCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Easy openRequest(const std::string& url) {
  initCurl();
  Easy easy(curl_easy_init());
  // A handle that could not be made comes back empty, and every caller treats that as failure.
  if (!easy) return easy;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "zqget");
  // Redirects are held to plain http as well, so a Location cannot switch scheme.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, HTTP_CONNECT_TIMEOUT_MS);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, HTTP_STALL_SECONDS);
  // Worker threads: no signals for name look-up time-outs.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  return easy;
}

long responseCode(CURL* c) {
  // Stays 0 while no status line has been received.
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// Writes a body to a file that is created only once a good status is known.
struct FileSink {
  CURL* curl = nullptr;
  std::string path;
  UniqueFd fd;
  bool statusRefused = false;
  bool writeFailed = false;

  bool statusAccepted() const {
    long code = responseCode(curl);
    return code == 200 || code == 304;
  }

  bool open() {
    std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return false;
    // O_TRUNC replaces any file left from an earlier run.
    fd.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return bool(fd);
  }

  static size_t write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<FileSink*>(user);
    size_t n = size * count;
    // The first block decides: the file is opened once, and a refused status leaves no file
    // behind.
    if (!self->fd) {
      if (!self->statusAccepted()) {
        self->statusRefused = true;
        return 0;
      }
      if (!self->open()) {
        self->writeFailed = true;
        return 0;
      }
    }
    size_t done = 0;
    while (done < n) {
      ssize_t w = ::write(self->fd.get(), data + done, n - done);
      // A zero-byte write counts as failure so the loop cannot spin; only EINTR retries.
      if (w <= 0) {
        if (w < 0 && errno == EINTR) continue;
        self->writeFailed = true;
        return 0;
      }
      done += size_t(w);
    }
    // Returning n, the full block, is what tells libcurl to continue.
    return n;
  }
};

struct RangeSink {
  CURL* curl = nullptr;
  size_t capacity = 0;
  size_t used = 0;
  bool overrun = false;
  WorkGate* gate = nullptr;
  const RangeWriter* writer = nullptr;

  static int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<RangeSink*>(user);
    // A nonzero result aborts the transfer; libcurl calls this periodically even when no data
    // moves, so a cancel is noticed during a stall.
    return self->gate && self->gate->cancelled() ? 1 : 0;
  }

  static size_t write(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<RangeSink*>(user);
    size_t n = size * count;
    // An error page's body is no part of the file.
    long code = responseCode(self->curl);
    if (code != 200 && code != 206 && code != 304) return 0;
    if (self->gate && !self->gate->pass()) return 0;
    // used never exceeds capacity, so the subtraction cannot wrap; with capacity 100 and used 90,
    // a 20-byte block sets overrun.
    if (n > self->capacity - self->used) {
      self->overrun = true;
      return 0;
    }
    if (!(*self->writer)(data, n)) return 0;
    self->used += n;
    return n;
  }
};

}  // namespace

bool HttpGetFile(const std::string& url, const std::string& path) {
  if (url.empty() || path.empty() || !isHttpUrl(url)) return false;
  Easy easy = openRequest(url);
  if (!easy) return false;
  CURL* c = easy.get();
  FileSink sink;
  sink.curl = c;
  sink.path = path;
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(HTTP_MAX_REDIRECTS));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(HTTP_READ_BLOCK));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, HTTP_FILE_TIMEOUT_SECONDS);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &FileSink::write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  if (sink.statusRefused || sink.writeFailed || rc != CURLE_OK) return false;
  if (!sink.statusAccepted()) return false;
  // An empty body never reaches the write function.
  if (!sink.fd && !sink.open()) return false;
  return true;
}

bool HttpHead(const std::string& url, uint32_t& size, std::string& finalUrl) {
  if (url.empty() || !isHttpUrl(url)) return false;
  finalUrl = url;
  // hop runs from 0 through HTTP_MAX_REDIRECTS, so there are at most 11 requests and 10 followed
  // 302s; each Location is checked to be http before it is requested.
  for (int hop = 0; hop <= HTTP_MAX_REDIRECTS; ++hop) {
    if (!isHttpUrl(finalUrl)) return false;
    Easy easy = openRequest(finalUrl);
    if (!easy) return false;
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, HTTP_HEAD_TIMEOUT_SECONDS);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    if (curl_easy_perform(c) != CURLE_OK) return false;
    long code = responseCode(c);
    if (code == 200 || code == 304) {
      curl_off_t length = -1;
      // An unknown length reads as -1 and fails the range check below.
      if (curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return false;
      // Offsets travel as signed 32-bit numbers further on.
      if (length < 0 || length > INT32_MAX) return false;
      size = uint32_t(length);
      return true;
    }
    if (code != 302) return false;
    // libcurl resolves a relative Location against the request's address.
    char* location = nullptr;
    if (curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location || !*location) return false;
    finalUrl = location;
  }
  return false;
}

bool HttpGetRange(const std::string& url, int32_t first, int32_t last, void* buffer, size_t bufferSize,
                  WorkGate* gate, const std::function<void(size_t)>& onData) {
  if (!buffer) return false;
  char* out = static_cast<char*>(buffer);
  size_t used = 0;
  // The writer copies at the running offset; RangeSink's capacity check runs first, so used + n
  // never passes bufferSize.
  RangeWriter store = [&](const char* data, size_t n) {
    std::memcpy(out + used, data, n);
    used += n;
    if (onData) onData(n);
    return true;
  };
  return HttpGetRange(url, first, last, bufferSize, store, gate);
}

bool HttpGetRange(const std::string& url, int32_t first, int32_t last, size_t length, const RangeWriter& write,
                  WorkGate* gate) {
  if (url.empty() || !write) return false;
  CUrlParser parser;
  if (!parser.split(url)) return false;
  // A fixed range needs a non-zero length and first < last, so a one-byte range with first == last
  // is refused.
  if (last != -1 && (length == 0 || first >= last)) return false;
  char range[64];
  // 64 bytes hold the longest header, two signed 32-bit numbers.
  if (last == -1) std::snprintf(range, sizeof range, "Range: bytes=%d-", first);
  else std::snprintf(range, sizeof range, "Range: bytes=%d-%d", first, last);
  Slist headers;
  for (const char* h : {"Accept: */*", "User-Agent: Mozilla/4.0 (compatible; MSIE 5.00; Windows 98)",
                        static_cast<const char*>(range)}) {
    curl_slist* next = curl_slist_append(headers.get(), h);
    if (!next) return false;
    // On success the returned head owns the whole list, so the old pointer is released rather than
    // freed; on failure headers still owns the list and frees it on return.
    headers.release();
    headers.reset(next);
  }
  // The scheme is tested after the headers are built; either failure returns before any connection
  // is made.
  if (parser.scheme() != URL_SCHEME_HTTP) return false;
  Easy easy = openRequest(url);
  if (!easy) return false;
  CURL* c = easy.get();
  RangeSink sink;
  sink.curl = c;
  sink.capacity = length;
  sink.gate = gate;
  sink.writer = &write;
  // The progress callback is switched on only with a gate, since it does nothing else.
  if (gate) {
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &RangeSink::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, long(HTTP_MAX_REDIRECTS));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, long(HTTP_RANGE_READ_BLOCK));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &RangeSink::write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  if (sink.overrun || rc != CURLE_OK) return false;
  long code = responseCode(c);
  // A transfer that ends without error can still carry a status the write callback never checked,
  // when the body was empty.
  if (code != 200 && code != 206 && code != 304) return false;
  // Done only when every byte of the range arrived: a short answer (a 206
  // cut short, a body without a length closed early, a 304 without one)
  // would leave the rest of the segment as it was, zeros, and count as done.
  // A 200 is the resource from its first byte on, which fits only a range
  // that starts there.
  const size_t expected = last == -1 ? length : size_t(last) - size_t(first) + 1;
  if (sink.used != expected) return false;
  return code != 200 || first == 0;
}

}  // namespace tavrin
