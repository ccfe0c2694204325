#pragma once

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace tavrin::test {

// Debian's nginx for one test: a generated configuration in a private folder
// (pid, logs, temporary folders all inside it), one process without a master
// (as root a master would hand the work to "nobody", who may not read the
// folder), listening on a free loopback port. Files under root() are served
// at "/"; `locations` adds location blocks to the server, with "@PORT@" and
// "@ROOT@" replaced. The access log has one line per request:
//   METHOD URI "RANGE-HEADER" STATUS BODY-BYTES
class NginxServer {
 public:
  explicit NginxServer(const std::string& locations = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& root() const { return root_; }
  std::string url(const std::string& path) const;
  // Writes a file under root() (folders made as needed).
  bool put(const std::string& path, const std::string& content) const;
  std::vector<std::string> accessLog() const;
  // Lines of the access log that mention `uri`.
  std::vector<std::string> requestsFor(const std::string& uri) const;
  void stop();

 private:
  TempDir dir_;
  std::string root_;
  int port_ = 0;
  ChildProcess server_;
};

}  // namespace tavrin::test
