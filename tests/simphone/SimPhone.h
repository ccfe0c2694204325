#pragma once

// A phone as the adb server sees it over TCP: the device side of the adb
// transport with the services "shell:" (plain and "shell,v2"), "sync:" and
// "tcp:PORT". Shell commands run through /bin/sh in a folder that stands for
// the phone's root, with the phone's tools first on PATH and every
// "/data/local/tmp" mapped to the root's data/local/tmp.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::simphone {

struct PhoneConfig {
  std::string root;                          // the phone's "/"
  bool unauthorized = false;                 // answer with AUTH, never CNXN
  std::map<std::string, std::string> env;    // the shell's environment
  std::string sandbox() const { return root + "/data/local/tmp"; }
};

// Shell children the transport reaps itself; the orphan reaper leaves them.
class ChildRegistry {
 public:
  void add(pid_t pid);
  void remove(pid_t pid);
  bool contains(pid_t pid);

 private:
  std::mutex mutex_;
  std::set<pid_t> pids_;  // guarded by mutex_
};
ChildRegistry& shellChildren();

class Transport;

// One stream of the transport. The transport thread delivers the server's
// data and close; one thread of the stream's own moves its output to the
// server, one WRTE at a time (each waits for the server's OKAY).
class Stream {
 public:
  Stream(Transport& transport, uint32_t localId, uint32_t remoteId)
      : transport_(transport), localId_(localId), remoteId_(remoteId) {}
  virtual ~Stream() = default;

  uint32_t localId() const { return localId_; }
  // Sets the stream up after OPEN; false refuses it.
  virtual bool start() = 0;
  // The stream's own thread.
  virtual void run() = 0;
  // The server's WRTE (transport thread).
  virtual void received(const std::string& data) = 0;
  // The server closed the stream, or the transport ended (transport thread).
  void remoteClosed();
  // The server's OKAY for our last WRTE.
  void acknowledged();

 protected:
  // Sends `data` in WRTE messages; false once the stream is closed.
  bool write(const std::string& data);
  // Our close: CLSE to the server, once.
  void close();
  bool closed();
  // Wakes the stream's thread after the server closed (subclass hook).
  virtual void onRemoteClose() {}

  Transport& transport_;
  const uint32_t localId_;
  const uint32_t remoteId_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool awaitingAck_ = false;  // guarded by mutex_
  bool closed_ = false;       // guarded by mutex_
};

class Transport {
 public:
  Transport(int fd, const PhoneConfig& config) : fd_(fd), config_(config) {}
  ~Transport();
  // Serves the connection until it ends.
  void run();

  bool send(uint32_t command, uint32_t arg0, uint32_t arg1, const std::string& payload = {});
  size_t maxPayload() const { return maxPayload_; }
  const PhoneConfig& config() const { return config_; }
  void forget(uint32_t localId);

 private:
  void handleOpen(uint32_t remoteId, const std::string& service);
  std::shared_ptr<Stream> find(uint32_t localId);

  int fd_;
  const PhoneConfig& config_;
  std::atomic<size_t> maxPayload_{4096};
  bool online_ = false;
  uint32_t nextId_ = 1;
  std::mutex writeMutex_;
  std::mutex streamsMutex_;
  std::map<uint32_t, std::shared_ptr<Stream>> streams_;  // guarded by streamsMutex_
  std::vector<std::thread> threads_;
};

// Accepts adb server connections on `listenFd` one after another until the
// process is told to end.
void servePhone(int listenFd, const PhoneConfig& config);

}  // namespace tavrin::simphone
