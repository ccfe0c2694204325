#include "updater/tests/NginxServer.h"

#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/support/TestNet.h"

namespace tavrin::test {

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string config(const std::string& dir, const std::string& root, int port, std::string locations) {
  replaceAll(locations, "@PORT@", std::to_string(port));
  replaceAll(locations, "@ROOT@", root);
  std::ostringstream c;
  // Foreground, a single process, with pid, logs and temp paths inside dir, so the server's files
  // stay in the temporary folder.
  c << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
    << "pid " << dir << "/nginx.pid;\nerror_log " << dir << "/error.log warn;\n"
    << "events { worker_connections 512; }\n"
    << "http {\n"
    << "  log_format updater '$request_method $request_uri \"$http_range\" $status $body_bytes_sent';\n"
    << "  access_log " << dir << "/access.log updater;\n"
    << "  client_body_temp_path " << dir << "/tmp/body;\n"
    << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
    << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
    << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
    << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
    << "  default_type application/octet-stream;\n"
    << "  sendfile on;\n  keepalive_timeout 5;\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << ";\n"
    << "    root " << root << ";\n"
    << locations << "\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

NginxServer::NginxServer(const std::string& locations) {
  // Without a temporary folder no server is started and port_ stays 0.
  if (dir_.path().empty()) return;
  root_ = dir_.file("www");
  std::error_code ec;
  std::filesystem::create_directories(root_, ec);
  std::filesystem::create_directories(dir_.file("tmp"), ec);
  // The port may be taken between choosing and binding it: try a few.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    int port = freePort();
    if (port <= 0) continue;
    std::string conf = dir_.file("nginx.conf");
    if (!writeFile(conf, config(dir_.path(), root_, port, locations))) return;
    if (!server_.start({"/usr/sbin/nginx", "-p", dir_.path(), "-c", conf, "-e", dir_.file("error.log")})) return;
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls every 10 ms for up to 5 s and stops early if nginx exits.
    while (std::chrono::steady_clock::now() < deadline && server_.running()) {
      if (isListening(port)) {
        port_ = port;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    // A server that never listened is killed before the next port is tried.
    if (port_ == 0) server_.kill();
  }
}

NginxServer::~NginxServer() { stop(); }

void NginxServer::stop() {
  server_.kill();
  port_ = 0;
}

std::string NginxServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxServer::put(const std::string& path, const std::string& content) const {
  // Leading slashes are dropped because joining an absolute path would replace root_ instead of
  // extending it.
  std::filesystem::path target = std::filesystem::path(root_) / path.substr(path.find_first_not_of('/'));
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  return writeFile(target.string(), content);
}

std::vector<std::string> NginxServer::accessLog() const {
  std::vector<std::string> lines;
  std::istringstream in(readFile(dir_.file("access.log")));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> NginxServer::requestsFor(const std::string& uri) const {
  std::vector<std::string> out;
  for (auto& line : accessLog()) {
    std::istringstream words(line);
    std::string method, requested;
    words >> method >> requested;
    // The second word is $request_uri, query included, and must match exactly.
    if (requested == uri) out.push_back(line);
  }
  return out;
}

}  // namespace tavrin::test
