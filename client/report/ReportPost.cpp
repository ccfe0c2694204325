#include "client/report/ReportPost.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace tavrin {

namespace {

constexpr const char* USER_AGENT = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0";
constexpr const char* PATH = "/pdata.php?do=matrix";
constexpr long TIMEOUT_MS = 60000;

// The answer's body is not wanted: stop at its first byte.
size_t discardBody(char*, size_t, size_t, void*) { return 0; }

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string statsServer() {
  const char* server = std::getenv("TAVRIN_STATS_SERVER");
  return server ? server : "";
}

bool postReport(const std::string& server, const std::vector<uint8_t>& body) {
  if (server.empty()) return false;
  static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!curlReady) return false;
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return false;

  curl_slist* raw = nullptr;
  for (const char* header : {"Content-Type: application/x-www-form-urlencoded;",
                             "Accept: image/jpeg, image/gif, text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                             "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3",
                             "Accept-Encoding: gzip, deflate", "Connection: Keep-Alive"})
    raw = curl_slist_append(raw, header);
  std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
  if (!headers) return false;

  std::string url = "http://" + server + PATH;
  CURL* c = curl.get();
  bool options =
      curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, TIMEOUT_MS) == CURLE_OK &&
      // libcurl has no send or receive time-out of its own: a transfer that
      // moves nothing for 60 s is ended instead.
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, TIMEOUT_MS / 1000) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discardBody) == CURLE_OK &&
      curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  if (!options) return false;

  CURLcode result = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Stopping at the body's first byte is how the answer is left unread.
  return status > 0 && (result == CURLE_OK || result == CURLE_WRITE_ERROR);
}

}  // namespace tavrin
