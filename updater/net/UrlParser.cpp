/*
 * Splits an address with libcurl's URL parser into the fields CUrlParser returns.
 */
#include "updater/net/UrlParser.h"

#include <curl/curl.h>

#include <memory>

namespace tavrin {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  std::string out;
  // A part libcurl cannot give back becomes empty; curl_free accepts the null left in that case.
  if (curl_url_get(u, which, &text, flags) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

}  // namespace

bool CUrlParser::split(const std::string& url) {
  url_ = url;
  scheme_ = URL_SCHEME_UNKNOWN;
  host_.clear();
  port_ = 0;
  path_.clear();
  // Every field is reset first, so a failed split leaves only url_ from this call.
  extra_.clear();
  if (url.empty()) return false;
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return false;
  // Any scheme the parser knows splits; callers decide which they accept.
  if (curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  std::string scheme = part(u.get(), CURLUPART_SCHEME);
  host_ = part(u.get(), CURLUPART_HOST);
  if (scheme.empty() || host_.empty()) return false;
  // Other schemes still split, with scheme_ left unknown.
  if (scheme == "http") scheme_ = URL_SCHEME_HTTP;
  else if (scheme == "https") scheme_ = URL_SCHEME_HTTPS;
  std::string port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // CURLU_DEFAULT_PORT gives "80" for http without an explicit port; no port at all gives 0.
  port_ = port.empty() ? 0 : std::stoi(port);
  path_ = part(u.get(), CURLUPART_PATH);
  std::string query = part(u.get(), CURLUPART_QUERY);
  if (!query.empty()) extra_ = "?" + query;
  return true;
}

bool isHttpUrl(const std::string& url) {
  CUrlParser parser;
  return parser.split(url) && parser.scheme() == URL_SCHEME_HTTP;
}

}  // namespace tavrin
