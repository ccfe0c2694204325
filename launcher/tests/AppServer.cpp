/*
 * Runs a Thrift AppInfo service for tests on its own thread. Handler answers from a fixed Display,
 * FaultyProcessor wraps the generated processor to inject the chosen fault, and Events reports the
 * listening port and counts connections. The constructor builds the server, starts serve() on a
 * thread and waits up to five seconds for the port. The destructor stops the server and joins the
 * thread.
 */
#include "AppServer.h"

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/server/TSimpleServer.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TServerSocket.h>
#include <thrift/transport/TTransportException.h>

#include <chrono>

#include "AppConnection/AppInfo.h"

namespace tavrin::test {
namespace {

using namespace apache::thrift;
using AppConnection::DeviceInfo;

class Handler : public AppConnection::AppInfoIf {
 public:
  explicit Handler(AppServer::Display d) : d_(d) {}
  bool ping() override { return true; }
  // getVideoInfo reuses this, so both calls report the same width and height.
  void getDeviceInfo(DeviceInfo& out) override {
    out.__set_nDpyWidth(d_.width);
    out.__set_nDpyHeight(d_.height);
  }
  void getVideoInfo(DeviceInfo& out) override { getDeviceInfo(out); }
  int32_t getDpyOri() override { return d_.orientation; }
  bool hasPermanentMenuKey() override { return false; }

 private:
  AppServer::Display d_;
};

class FaultyProcessor : public AppConnection::AppInfoProcessor {
 public:
  FaultyProcessor(std::shared_ptr<AppConnection::AppInfoIf> handler, AppServer::Fault fault)
      : AppInfoProcessor(std::move(handler)), fault_(fault) {}

 protected:
  // Intercepts calls by method name before the generated dispatch; any other call, and every call
  // under Fault::None, falls through to AppInfoProcessor.
  bool dispatchCall(protocol::TProtocol* in, protocol::TProtocol* out, const std::string& name, int32_t seqid,
                    void* context) override {
    // Throwing a transport exception abandons the call without writing any reply, so the client
    // sees the connection end mid-call.
    if (fault_ == AppServer::Fault::CloseOnOrientation && name == "getDpyOri")
      throw transport::TTransportException(transport::TTransportException::END_OF_FILE, "closing");
    // Writes the reply by hand. The request's argument struct is skipped and the message read to
    // its end so the input stays in step, then a reply is sent whose result struct holds only a
    // field stop and no result field.
    if (fault_ == AppServer::Fault::DeviceInfoWithoutResult && name == "getDeviceInfo") {
      in->skip(protocol::T_STRUCT);
      in->readMessageEnd();
      in->getTransport()->readEnd();
      out->writeMessageBegin(name, protocol::T_REPLY, seqid);
      out->writeStructBegin("AppInfo_getDeviceInfo_presult");
      out->writeFieldStop();
      out->writeStructEnd();
      out->writeMessageEnd();
      out->getTransport()->writeEnd();
      // The buffered transport keeps the bytes until this flush, so without it the client would
      // never receive the reply.
      out->getTransport()->flush();
      return true;
    }
    return AppInfoProcessor::dispatchCall(in, out, name, seqid, context);
  }

 private:
  AppServer::Fault fault_;
};

// Tells the test the port once the server listens, and counts connections.
class Events : public server::TServerEventHandler {
 public:
  Events(std::shared_ptr<transport::TServerSocket> socket, std::shared_ptr<std::atomic<int>> connections)
      : socket_(std::move(socket)), connections_(std::move(connections)) {}
  // preServe runs once the socket is listening, so getPort gives the real port even when port 0
  // asked for any free one.
  void preServe() override { listening.set_value(socket_->getPort()); }
  void* createContext(std::shared_ptr<protocol::TProtocol>, std::shared_ptr<protocol::TProtocol>) override {
    // Called once per accepted connection. The counter is shared with AppServer, so the test can
    // read it while the server thread runs.
    ++*connections_;
    return nullptr;
  }
  std::promise<int> listening;

 private:
  std::shared_ptr<transport::TServerSocket> socket_;
  std::shared_ptr<std::atomic<int>> connections_;
};

}  // namespace

AppServer::AppServer(Display display, Fault fault, const std::string& address, int port) {
  auto socket = std::make_shared<transport::TServerSocket>(address, port);
  auto processor = std::make_shared<FaultyProcessor>(std::make_shared<Handler>(display), fault);
  server_ = std::make_shared<server::TSimpleServer>(processor, socket,
                                                    std::make_shared<transport::TBufferedTransportFactory>(),
                                                    std::make_shared<protocol::TBinaryProtocolFactory>());
  auto events = std::make_shared<Events>(socket, connections_);
  server_->setServerEventHandler(events);
  auto listening = events->listening.get_future();
  // The thread holds its own shared_ptr to the server. An exception from serve, such as a failed
  // listen, ends the thread quietly and leaves port_ at 0.
  thread_ = std::thread([server = server_] {
    try {
      server->serve();
    } catch (...) {
    }
  });
  // If the server is not listening within five seconds, port_ stays 0 and ok() reports false.
  if (listening.wait_for(std::chrono::seconds(5)) == std::future_status::ready) port_ = listening.get();
}

AppServer::~AppServer() {
  // stop() makes serve() return, which lets the join below finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tavrin::test
