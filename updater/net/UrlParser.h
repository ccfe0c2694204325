#pragma once

#include <string>

namespace tavrin {

enum UrlScheme {
  URL_SCHEME_UNKNOWN = 0,
  URL_SCHEME_HTTP = 1,
  URL_SCHEME_HTTPS = 2,
};

// Splits one address into scheme, host, port, path and extra part (the query
// with its "?"). A fresh parser per request; nothing is kept across calls.
class CUrlParser {
 public:
  // False when the text is not an absolute address with a scheme and a host.
  bool split(const std::string& url);

  const std::string& url() const { return url_; }
  UrlScheme scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  // The scheme's default port when the address names none.
  int port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& extra() const { return extra_; }

 private:
  std::string url_;
  UrlScheme scheme_ = URL_SCHEME_UNKNOWN;
  std::string host_;
  int port_ = 0;
  std::string path_;
  std::string extra_;
};

// Non-empty, splits, and names plain http.
bool isHttpUrl(const std::string& url);

}  // namespace tavrin
