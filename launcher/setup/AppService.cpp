/*
 * Queries the companion app for its display size and orientation over Thrift. AppStack wires up a
 * socket, a buffered transport, a binary protocol and a client. call() opens the transport for one
 * body and closes it, turning exceptions into false plus a message. readDisplayFromApp runs two
 * such calls on one stack, so the app is connected to twice.
 */
#include "launcher/setup/AppService.h"

#include <thrift/TOutput.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TSocket.h>

#include <exception>
#include <memory>
#include <mutex>

#include "AppConnection/AppInfo.h"

namespace tavrin {
namespace {

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TBufferedTransport;
using apache::thrift::transport::TSocket;

// Thrift reports transport trouble on stderr through its global output
// function; the launcher writes no log, and the failure is returned anyway.
void silenceThrift() {
  static std::once_flag once;
  // call_once makes the swap happen only once across threads; the empty function drops every
  // message Thrift reports through GlobalOutput.
  std::call_once(once, [] { apache::thrift::GlobalOutput.setOutputFunction([](const char*) {}); });
}

// Members are initialised in declaration order, each from the one above it, so reordering them
// would pass null pointers down the chain.
struct AppStack {
  std::shared_ptr<TSocket> socket;
  std::shared_ptr<TBufferedTransport> transport;
  std::shared_ptr<TBinaryProtocol> protocol;
  std::shared_ptr<AppConnection::AppInfoClient> client;

  AppStack(const char* address, const AppServiceOptions& options)
      : socket(std::make_shared<TSocket>(address, options.port)),
        transport(std::make_shared<TBufferedTransport>(socket)),
        protocol(std::make_shared<TBinaryProtocol>(transport)),
        client(std::make_shared<AppConnection::AppInfoClient>(protocol)) {
    // The timeouts are set before any open(), so they apply to each connection the stack makes.
    socket->setConnTimeout(int(APP_CONNECT_TIMEOUT.count()));
    socket->setRecvTimeout(int(options.callTimeout.count()));
    socket->setSendTimeout(int(options.callTimeout.count()));
  }

  // One call on a connection of its own; the transport is closed whatever happens.
  template <typename Call>
  bool call(Call&& body, std::string* failure) {
    try {
      transport->open();
      body(*client);
      transport->close();
      return true;
    } catch (const std::exception& e) {
      if (failure) *failure = e.what();
    } catch (...) {
      if (failure) *failure = "unknown exception";
    }
    // After a failed open or call, close may throw as well, so it is guarded a second time.
    try {
      transport->close();
    } catch (...) {
    }
    return false;
  }
};

}  // namespace

bool readDisplayFromApp(const char* address, int32_t* width, int32_t* height, int32_t* orientation,
                        const AppServiceOptions& options) {
  if (!address || !*address || !width || !height || !orientation) return false;
  silenceThrift();
  try {
    AppStack stack(address, options);
    AppConnection::DeviceInfo info;
    if (!stack.call([&](AppConnection::AppInfoClient& c) { c.getDeviceInfo(info); }, options.failure))
      return false;
    *width = info.nDpyWidth;
    *height = info.nDpyHeight;
    int32_t rotation = -1;
    // A failing orientation call keeps width and height, sets the orientation to -1, and may
    // overwrite failure with its own message.
    if (!stack.call([&](AppConnection::AppInfoClient& c) { rotation = c.getDpyOri(); }, options.failure))
      rotation = -1;
    *orientation = rotation;
    return true;
  } catch (...) {
    // Building the stack allocates; nothing may leave the query.
    return false;
  }
}

}  // namespace tavrin
