#pragma once

// The companion app's service for tests: the generated Thrift processor in a
// Thrift server on a free 127.0.0.1 port, with a few ways to misbehave.

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace apache::thrift::server {
class TSimpleServer;
}

namespace tavrin::test {

// What the app reports.
struct AppDisplay {
  int32_t width = 1080, height = 1920, orientation = 1;
};

class AppServer {
 public:
  enum class Fault {
    None,
    CloseOnOrientation,    // getDpyOri: the connection closes with no reply
    DeviceInfoWithoutResult,  // getDeviceInfo: a reply whose record lacks field 0
  };
  using Display = AppDisplay;

  // On 127.0.0.1 and a free port unless told otherwise.
  explicit AppServer(Display display = AppDisplay(), Fault fault = Fault::None,
                     const std::string& address = "127.0.0.1", int port = 0);
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // Connections accepted so far.
  int connections() const { return connections_->load(); }

 private:
  std::shared_ptr<apache::thrift::server::TSimpleServer> server_;
  std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
  std::thread thread_;
  int port_ = 0;
};

}  // namespace tavrin::test
