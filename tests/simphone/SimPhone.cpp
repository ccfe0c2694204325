/*
 * Serves one adb server connection at a time as the device end of the adb transport. The transport
 * thread reads each message and hands it out by kind: CNXN and AUTH are answered on that thread,
 * OPEN builds a shell, sync or tcp stream, and OKAY, WRTE and CLSE go to the stream registered
 * under the message's local id. Each accepted stream gets a thread of its own that moves its
 * output to the server through Stream::write, with at most one WRTE awaiting its OKAY. Closing is
 * tracked by the closed_ flag, and CLSE is sent at most once. Shell children are entered in
 * shellChildren() so that only their stream reaps them.
 */
#include "tests/simphone/SimPhone.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "tests/simphone/AdbWire.h"
#include "tests/simphone/SyncSession.h"

namespace tavrin::simphone {

namespace {

using namespace std::chrono_literals;

// Bounds how long a stream loop sits in poll before it checks closed() again, so a close from
// another thread is noticed within about 50 ms.
constexpr int POLL_MS = 50;
// Payload of our CNXN reply; features=shell_v2 tells the server it may open "shell,v2:" streams.
constexpr const char* BANNER =
    "device::ro.product.name=tavrinsim;ro.product.model=TavrinSim;ro.product.device=tavrinsim;"
    "features=shell_v2";

// Returns false on end of file or on any error other than EINTR, so a short read never counts as
// success.
bool readExact(int fd, void* buffer, size_t size) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

// Writes everything, waiting at most `timeoutMs` for room each time.
bool writeAll(int fd, const char* data, size_t size, int timeoutMs, bool socket) {
  while (size > 0) {
    pollfd p{fd, POLLOUT, 0};
    int ready = poll(&p, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE; with MSG_DONTWAIT, EAGAIN just goes
    // back to poll for room.
    ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, size);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// ---- tcp:PORT -------------------------------------------------------------

class TcpStream : public Stream {
 public:
  TcpStream(Transport& t, uint32_t local, uint32_t remote, int port) : Stream(t, local, remote), port_(port) {}
  ~TcpStream() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // fd_ is stored before the port check, so a refused stream's socket is still closed by the
  // destructor.
  bool start() override {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port_));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port_ <= 0 || port_ > 65535 || fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      return false;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
  }

  // Each recv becomes one write, which blocks until the server acknowledges it. That holds local
  // data back while the server is slow. The 50 ms poll lets a close from the transport thread end
  // the loop.
  void run() override {
    std::string buffer(transport_.maxPayload(), '\0');
    while (!closed()) {
      pollfd p{fd_, POLLIN, 0};
      int ready = poll(&p, 1, POLL_MS);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) continue;
      ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !write(buffer.substr(0, size_t(n)))) break;
    }
    close();
    shutdown(fd_, SHUT_RDWR);
  }

  // If the local peer takes no data for 5 s, the socket is shut down; the recv in run then returns
  // 0 and the stream closes.
  void received(const std::string& data) override {
    if (!writeAll(fd_, data.data(), data.size(), 5000, true)) shutdown(fd_, SHUT_RDWR);
  }

 protected:
  // Shutting the socket down ends the poll and recv in run, so the stream thread exits.
  void onRemoteClose() override { shutdown(fd_, SHUT_RDWR); }

 private:
  int port_;
  int fd_ = -1;
};

// ---- shell: and shell,v2: -------------------------------------------------

class ShellStream : public Stream {
 public:
  ShellStream(Transport& t, uint32_t local, uint32_t remote, bool v2, std::string command)
      : Stream(t, local, remote), v2_(v2), command_(std::move(command)) {}
  ~ShellStream() override {
    for (int fd : {in_, out_, err_})
      if (fd >= 0) ::close(fd);
  }

  // An empty command starts an interactive /bin/sh without -c. The environment is only config.env;
  // nothing from this process is passed on.
  bool start() override {
    const PhoneConfig& config = transport_.config();
    std::string mapped = mapPhonePaths(command_, config.sandbox());
    std::vector<std::string> args{"/bin/sh"};
    if (!mapped.empty()) {
      args.push_back("-c");
      args.push_back(mapped);
    }
    std::vector<std::string> env;
    for (const auto& [k, v] : config.env) env.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Only err needs -1s: in plain mode it is never filled, and err_ then stays -1.
    int in[2], out[2], err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) return false;
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    if (v2_ && pipe2(err, O_CLOEXEC) != 0) return false;
    const char* dir = config.root.c_str();
    pid_ = fork();
    // The child gets its own process group so that kill(-pid_) reaches everything it spawns. The
    // signal mask and SIGPIPE are reset because a child inherits the parent's. dup2 copies lose
    // O_CLOEXEC, so exactly fds 0, 1 and 2 survive execve. Exit code 127 marks a failed chdir or
    // exec.
    if (pid_ == 0) {
      setpgid(0, 0);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGPIPE, SIG_DFL);
      dup2(in[0], 0);
      dup2(out[1], 1);
      // Plain shell merges stderr into stdout; v2 keeps them apart.
      dup2(v2_ ? err[1] : out[1], 2);
      if (chdir(dir) != 0) _exit(127);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // The pipes are closed before this check, so a failed fork keeps only our ends, which the
    // destructor closes.
    if (pid_ < 0) return false;
    shellChildren().add(pid_);
    return true;
  }

  void run() override {
    // The chunk stays 5 bytes under the payload limit to leave room for v2 packet framing, and it
    // never exceeds 64 KiB.
    std::string buffer(std::min<size_t>(transport_.maxPayload() - 5, 64 * 1024), '\0');
    int exitCode = -1;
    bool exited = false;
    // poll ignores a -1 descriptor, so a closed stdout or stderr drops out. The loop ends once
    // both have reached end of file.
    while (!closed() && (out_ >= 0 || err_ >= 0)) {
      pollfd p[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      int ready = poll(p, 2, POLL_MS);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        int& fd = i == 0 ? out_ : err_;
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          ::close(fd);
          fd = -1;
          continue;
        }
        std::string chunk = buffer.substr(0, size_t(n));
        if (!write(v2_ ? encodeShellPacket(i == 0 ? SHELL_STDOUT : SHELL_STDERR, chunk) : chunk)) break;
      }
    }
    // The output is done; the shell itself may still be on its way out.
    while (!closed()) {
      int status = 0;
      pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        exited = true;
        // Death by a signal is reported shell-style: SIGKILL (9) gives 128 + 9 = 137.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      // A waitpid error is treated the same as a close: the group still gets SIGHUP below.
      if (done < 0) break;
      std::this_thread::sleep_for(10ms);
    }
    if (exited) {
      shellChildren().remove(pid_);
      // The exit code travels as a single byte in the SHELL_EXIT packet.
      if (v2_) write(encodeShellPacket(SHELL_EXIT, std::string(1, char(uint8_t(exitCode)))));
    } else {
      // The server went away first: a phone hangs up the shell.
      kill(-pid_, SIGHUP);
      shellChildren().remove(pid_);
    }
    close();
  }

  // Plain shell passes bytes straight to stdin. In v2, packets may be split across WRTEs, so they
  // are reassembled first. Closing stdin gives the shell end of file.
  void received(const std::string& data) override {
    if (!v2_) {
      feedInput(data);
      return;
    }
    packets_.feed(data);
    while (auto packet = packets_.next()) {
      if (packet->first == SHELL_STDIN) feedInput(packet->second);
      if (packet->first == SHELL_CLOSE_STDIN && in_ >= 0) {
        ::close(in_);
        in_ = -1;
      }
    }
  }

 private:
  void feedInput(const std::string& data) {
    // A shell that does not read its input must not stall the transport.
    if (in_ >= 0 && !writeAll(in_, data.data(), data.size(), 1000, false)) {
      ::close(in_);
      in_ = -1;
    }
  }

  bool v2_;
  std::string command_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  ShellPacketReader packets_;
};

// ---- sync: ----------------------------------------------------------------

class SyncStream : public Stream {
 public:
  // The sync session is rooted at the phone's "/" folder.
  SyncStream(Transport& t, uint32_t local, uint32_t remote)
      : Stream(t, local, remote), session_(t.config().root) {}

  bool start() override { return true; }

  // Returning on closed_ skips close(), which would do nothing anyway because the stream is
  // already closed.
  void run() override {
    for (;;) {
      std::string input;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !inbox_.empty(); });
        if (closed_) return;
        // Taking the whole inbox under the lock lets session_.feed run unlocked, so received never
        // waits on the session.
        input.swap(inbox_);
      }
      std::string reply = session_.feed(input);
      if (!reply.empty() && !write(reply)) return;
      if (session_.finished()) break;
    }
    close();
  }

  // Runs on the transport thread and only appends, so slow session work never holds up incoming
  // messages.
  void received(const std::string& data) override {
    std::lock_guard lock(mutex_);
    inbox_ += data;
    changed_.notify_all();
  }

 private:
  SyncSession session_;
  std::string inbox_;  // guarded by mutex_
};

}  // namespace

// ---- child bookkeeping ------------------------------------------------------

void ChildRegistry::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.insert(pid);
}

void ChildRegistry::remove(pid_t pid) {
  std::lock_guard lock(mutex_);
  pids_.erase(pid);
}

bool ChildRegistry::contains(pid_t pid) {
  std::lock_guard lock(mutex_);
  return pids_.count(pid) != 0;
}

// A function-local static, created once and thread-safely on first use.
ChildRegistry& shellChildren() {
  static ChildRegistry registry;
  return registry;
}

// ---- Stream -----------------------------------------------------------------

void Stream::remoteClosed() {
  {
    // Sets closed_ without sending CLSE, so a later close() does nothing. It wakes any write
    // waiting for an OKAY, then calls the hook outside the lock.
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  onRemoteClose();
}

void Stream::acknowledged() {
  std::lock_guard lock(mutex_);
  awaitingAck_ = false;
  changed_.notify_all();
}

bool Stream::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

// Splits data at maxPayload and sends one WRTE per piece, each after the previous OKAY. With
// maxPayload 4096, 10000 bytes go as 4096, 4096 and 1808. Empty data sends nothing and returns
// true.
bool Stream::write(const std::string& data) {
  const size_t chunk = transport_.maxPayload();
  for (size_t at = 0; at < data.size(); at += chunk) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return closed_ || !awaitingAck_; });
      if (closed_) return false;
      awaitingAck_ = true;
    }
    if (!transport_.send(A_WRTE, localId_, remoteId_, data.substr(at, chunk))) return false;
  }
  return true;
}

// After the CLSE, the id is dropped from streams_, so later server messages for it are ignored.
void Stream::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    changed_.notify_all();
  }
  transport_.send(A_CLSE, localId_, remoteId_);
  transport_.forget(localId_);
}

// ---- Transport --------------------------------------------------------------

Transport::~Transport() {
  // Streams are copied out under the lock but closed outside it, since onRemoteClose hooks touch
  // sockets. The joins then wait for each stream loop to notice closed_.
  std::vector<std::shared_ptr<Stream>> left;
  {
    std::lock_guard lock(streamsMutex_);
    for (auto& [id, stream] : streams_) left.push_back(stream);
    streams_.clear();
  }
  for (auto& stream : left) stream->remoteClosed();
  for (auto& thread : threads_) thread.join();
  ::close(fd_);
}

// Encoding happens before the lock; writeMutex_ only keeps messages from stream threads and the
// transport thread from interleaving.
bool Transport::send(uint32_t command, uint32_t arg0, uint32_t arg1, const std::string& payload) {
  std::string message = encodeMessage(command, arg0, arg1, payload);
  std::lock_guard lock(writeMutex_);
  return writeAll(fd_, message.data(), message.size(), 10000, true);
}

void Transport::forget(uint32_t localId) {
  std::lock_guard lock(streamsMutex_);
  streams_.erase(localId);
}

std::shared_ptr<Stream> Transport::find(uint32_t localId) {
  std::lock_guard lock(streamsMutex_);
  auto it = streams_.find(localId);
  return it == streams_.end() ? nullptr : it->second;
}

void Transport::handleOpen(uint32_t remoteId, const std::string& text) {
  ServiceRequest service = parseService(text);
  // Ids are used up even when the stream is refused.
  const uint32_t localId = nextId_++;
  std::shared_ptr<Stream> stream;
  if (service.name == "shell") {
    // The v2 option counts whether it stands alone or comes first in a comma list.
    bool v2 = service.options == "v2" || service.options.rfind("v2,", 0) == 0;
    stream = std::make_shared<ShellStream>(*this, localId, remoteId, v2, service.argument);
  } else if (service.name == "sync") {
    stream = std::make_shared<SyncStream>(*this, localId, remoteId);
  } else if (service.name == "tcp") {
    stream = std::make_shared<TcpStream>(*this, localId, remoteId, atoi(service.argument.c_str()));
  }
  // Unknown services and failed starts get CLSE with local id 0.
  if (!stream || !stream->start()) {
    send(A_CLSE, 0, remoteId);
    return;
  }
  {
    // The stream is registered before OKAY, so the server's first WRTE after OKAY finds it.
    std::lock_guard lock(streamsMutex_);
    streams_[localId] = stream;
  }
  send(A_OKAY, localId, remoteId);
  // The thread starts after OKAY, so no WRTE can go out before the server knows the stream.
  threads_.emplace_back([stream] { stream->run(); });
}

void Transport::run() {
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
    uint8_t raw[HEADER_SIZE];
    if (!readExact(fd_, raw, sizeof raw)) return;
    auto header = decodeHeader(raw);
    // An unreadable header or an oversized length ends the connection.
    if (!header || header->length > MAX_PAYLOAD) return;
    std::string payload(header->length, '\0');
    if (header->length > 0 && !readExact(fd_, payload.data(), payload.size())) return;

    switch (header->command) {
      case A_CNXN:
        // The server's limit is clamped to between 4096 and MAX_PAYLOAD; arg1 = 0 gives 4096.
        maxPayload_ = std::min<size_t>(std::max<uint32_t>(header->arg1, 4096), MAX_PAYLOAD);
        if (config_.unauthorized) {
          char token[20];
          // A fixed fill is used only if getrandom yields fewer than 20 bytes.
          if (getrandom(token, sizeof token, 0) != ssize_t(sizeof token)) memset(token, 0x5a, sizeof token);
          send(A_AUTH, AUTH_TOKEN, 0, std::string(token, sizeof token));
        } else {
          online_ = true;
          send(A_CNXN, A_VERSION, MAX_PAYLOAD, BANNER);
        }
        break;
      case A_AUTH:
        // No key is ever accepted: every signature gets a new token, and a
        // public key waits for a confirmation that never comes.
        if (config_.unauthorized && header->arg0 == AUTH_SIGNATURE) {
          char token[20];
          if (getrandom(token, sizeof token, 0) != ssize_t(sizeof token)) memset(token, 0xa5, sizeof token);
          send(A_AUTH, AUTH_TOKEN, 0, std::string(token, sizeof token));
        }
        break;
      case A_OPEN:
        // OPEN before a completed CNXN is ignored, as is every OPEN on an unauthorized phone.
        if (online_) handleOpen(header->arg0, payload);
        break;
      case A_OKAY:
        if (auto stream = find(header->arg1)) stream->acknowledged();
        break;
      case A_WRTE:
        if (auto stream = find(header->arg1)) {
          stream->received(payload);
          // The reply swaps the ids: our local id first, the server's second.
          send(A_OKAY, header->arg1, header->arg0);
        }
        break;
      case A_CLSE:
        if (auto stream = find(header->arg1)) {
          // Forgetting the stream first means its close() sends no CLSE back, because remoteClosed
          // marks it closed.
          forget(header->arg1);
          stream->remoteClosed();
        }
        break;
      default:
        break;
    }
  }
}

// Connections are served strictly one after another: each Transport is destroyed, joining all its
// stream threads, before the next accept.
void servePhone(int listenFd, const PhoneConfig& config) {
  for (;;) {
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    Transport transport(fd, config);
    transport.run();
  }
}

}  // namespace tavrin::simphone
