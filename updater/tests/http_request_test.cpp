/*
 * Tests the plain HTTP client calls against one nginx shared by the whole suite, plus a small
 * server that sends canned answers nginx never gives, and the address splitter. The nginx instance
 * and its 100000-byte data file are made once in SetUpTestSuite; each test gets its own temporary
 * folder for downloaded files. The tests check redirect following, length rules for HEAD, that a
 * range read never writes past its buffer, and that only plain http addresses are ever connected
 * to.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>

#include "tests/support/TempDir.h"
#include "tests/support/TestNet.h"
#include "updater/net/HttpRequest.h"
#include "updater/net/UrlParser.h"
#include "updater/tests/NginxServer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr size_t DATA_SIZE = 100000;

// The same seed always gives the same bytes, so the served file and the expected data can be built
// from one call.
std::string pattern(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = char(gen());
  return s;
}

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Redirect locations give a 302 chain of two hops, a 302 that points at itself, and 301 and
    // 307 answers; /nolength goes through SSI, so its answer carries no Content-Length, and
    // /norange uses max_ranges 0, so nginx ignores Range headers and sends the whole file.
    server = new test::NginxServer(R"(
    location = /r302 { return 302 /files/data.bin; }
    location = /r302chain { return 302 /r302; }
    location = /r302loop { return 302 /r302loop; }
    location = /r301 { return 301 /files/data.bin; }
    location = /r307 { return 307 /files/data.bin; }
    location = /nolength { ssi on; ssi_types *; alias @ROOT@/files/data.bin; }
    location /norange/ { max_ranges 0; alias @ROOT@/files/; }
)");
    data = pattern(DATA_SIZE, 7);
    server->put("/files/data.bin", data);
    server->put("/files/empty.bin", "");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  // If nginx failed to start, every test fails here instead of using a null server.
  void SetUp() override { ASSERT_TRUE(server && server->ok()) << "nginx did not start"; }

  static test::NginxServer* server;
  static std::string data;
  test::TempDir dir;
};

test::NginxServer* HttpTest::server = nullptr;
std::string HttpTest::data;

TEST_F(HttpTest, GetFileFollowsRedirectsCreatesFoldersAndReplacesOldContent) {
  std::string target = dir.file("a/b/c/data.bin");
  fs::create_directories(dir.file("a/b/c"));
  // An older file twice as long and filled with 'x' shows that the download replaces all of it
  // rather than overwriting only its start.
  ASSERT_TRUE(test::writeFile(target, std::string(DATA_SIZE * 2, 'x')));
  ASSERT_TRUE(HttpGetFile(server->url("/r302chain"), target));
  EXPECT_EQ(test::readFile(target), data);

  // Neither folder exists yet, so HttpGetFile has to make both.
  std::string fresh = dir.file("new/deeper/list.xml");
  ASSERT_TRUE(HttpGetFile(server->url("/files/data.bin"), fresh));
  EXPECT_EQ(test::readFile(fresh), data);
}

TEST_F(HttpTest, GetFileOn404LeavesNeitherFileNorFolder) {
  std::string target = dir.file("made/by/get/list.xml");
  EXPECT_FALSE(HttpGetFile(server->url("/files/missing.xml"), target));
  // The folders HttpGetFile would have made are gone too, not only the file.
  EXPECT_FALSE(fs::exists(dir.file("made")));
}

TEST_F(HttpTest, GetFileOfEmptyBodyLeavesEmptyFile) {
  std::string target = dir.file("sub/empty.bin");
  // An empty body still counts as a success and leaves a file of zero bytes.
  ASSERT_TRUE(HttpGetFile(server->url("/files/empty.bin"), target));
  ASSERT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::file_size(target), 0u);
}

// Every request function refuses anything but plain http before it connects.
TEST_F(HttpTest, OnlyPlainHttpAddressesAreTried) {
  test::Listener listener;
  ASSERT_TRUE(listener.ok());
  std::string port = std::to_string(listener.port());
  // Every address names the listener's port, so a call that ignored the scheme would show up as an
  // accepted connection.
  std::vector<std::string> urls = {"https://127.0.0.1:" + port + "/list.xml", "ftp://127.0.0.1:" + port + "/list.xml",
                                   "127.0.0.1:" + port + "/list.xml", ""};
  char buffer[64];
  uint32_t size = 0;
  std::string finalUrl;
  using Call = std::function<bool(const std::string&)>;
  std::vector<std::pair<const char*, Call>> calls = {
      {"HttpGetFile", [&](const std::string& u) { return HttpGetFile(u, dir.file("x/list.xml")); }},
      {"HttpHead", [&](const std::string& u) { return HttpHead(u, size, finalUrl); }},
      {"HttpGetRange", [&](const std::string& u) { return HttpGetRange(u, 0, 9, buffer, 10); }},
      {"HttpGetRange to end", [&](const std::string& u) { return HttpGetRange(u, 0, -1, buffer, 10); }},
  };
  for (auto& [name, call] : calls) {
    for (auto& url : urls) {
      EXPECT_FALSE(call(url)) << name << " " << url;
      // A negative descriptor after waiting 50 ms is taken as no connection made.
      int fd = listener.accept(50ms);
      EXPECT_LT(fd, 0) << name << " connected for " << url;
      if (fd >= 0) close(fd);
    }
  }
  // The refused HttpGetFile calls did not make their target folder either.
  EXPECT_FALSE(fs::exists(dir.file("x")));
}

TEST_F(HttpTest, HeadFollowsOnly302AndNeedsALength) {
  struct Case {
    const char* path;
    bool ok;
    const char* finalPath;
  };
  const Case cases[] = {
      {"/files/data.bin", true, "/files/data.bin"},
      {"/r302", true, "/files/data.bin"},
      {"/r302chain", true, "/files/data.bin"},
      {"/files/empty.bin", true, "/files/empty.bin"},
      {"/r301", false, nullptr},
      {"/r307", false, nullptr},
      {"/nolength", false, nullptr},
      {"/files/missing.bin", false, nullptr},
      {"/r302loop", false, nullptr},
  };
  for (const auto& c : cases) {
    // Size starts at a nonzero value so the empty file's case proves HEAD really writes 0.
    uint32_t size = 12345;
    std::string finalUrl;
    bool ok = HttpHead(server->url(c.path), size, finalUrl);
    EXPECT_EQ(ok, c.ok) << c.path;
    // Size and final address are compared only where the call was both expected to succeed and
    // did.
    if (ok && c.ok) {
      EXPECT_EQ(finalUrl, server->url(c.finalPath)) << c.path;
      EXPECT_EQ(size, std::string(c.finalPath) == "/files/empty.bin" ? 0u : DATA_SIZE) << c.path;
    }
  }
  // The loop is given up after a bounded number of hops.
  EXPECT_LE(server->requestsFor("/r302loop").size(), size_t(HTTP_MAX_REDIRECTS + 1));
}

TEST_F(HttpTest, RangeFillsExactlyTheRequestedBytes) {
  struct Case {
    int32_t first, last;
  };
  // Two closed ranges, the last 1000 bytes as a range to the end (last is -1), and the whole file
  // as a range to the end.
  const Case cases[] = {{0, 99}, {500, 1499}, {int32_t(DATA_SIZE) - 1000, -1}, {0, -1}};
  for (const auto& c : cases) {
    // Bytes expected: {500, 1499} gives 1499 - 500 + 1 = 1000; {99000, -1} gives 100000 - 99000 =
    // 1000.
    size_t n = c.last == -1 ? DATA_SIZE - size_t(c.first) : size_t(c.last - c.first + 1);
    // The 64 bytes past n stay 0xEE only if nothing was written beyond the requested size.
    std::string buffer(n + 64, '\xEE');
    ASSERT_TRUE(HttpGetRange(server->url("/files/data.bin"), c.first, c.last, buffer.data(), n))
        << c.first << "-" << c.last;
    EXPECT_EQ(buffer.substr(0, n), data.substr(size_t(c.first), n)) << c.first << "-" << c.last;
    EXPECT_EQ(buffer.substr(n), std::string(64, '\xEE')) << c.first << "-" << c.last;
  }
  // nginx writes its log line after the answer has gone: wait for it.
  std::vector<std::string> log;
  for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(20ms)) {
    log = server->requestsFor("/files/data.bin");
    // The last case must appear as a ranged request from 0 answered 206 with all 100000 bytes, so
    // a range to the end from 0 is still sent as a range.
    if (!log.empty() && log.back().find("\"bytes=0-\" 206 100000") != std::string::npos) break;
  }
  ASSERT_FALSE(log.empty());
  EXPECT_NE(log.back().find("\"bytes=0-\" 206 100000"), std::string::npos) << log.back();
}

// Here nginx answers 200 with all 100000 bytes for each request; even the range starting at 0 asks
// for only 1000 of them.
TEST_F(HttpTest, RangeIgnoredByServerCannotOverrunTheBuffer) {
  struct Case {
    int32_t first, last;
  };
  const Case cases[] = {{100, 199}, {50, -1}, {0, 999}};
  for (const auto& c : cases) {
    size_t n = c.last == -1 ? DATA_SIZE - size_t(c.first) : size_t(c.last - c.first + 1);
    std::string buffer(n + 64, '\xEE');
    EXPECT_FALSE(HttpGetRange(server->url("/norange/data.bin"), c.first, c.last, buffer.data(), n))
        << c.first << "-" << c.last;
    EXPECT_EQ(buffer.substr(n), std::string(64, '\xEE')) << c.first << "-" << c.last;
  }
}

TEST_F(HttpTest, RangeRefusesBadArgumentsAndErrorAnswers) {
  std::string buffer(128, '\xEE');
  std::string url = server->url("/files/data.bin");
  // Refused: first equal to last, last before first, a zero size and a null buffer.
  EXPECT_FALSE(HttpGetRange(url, 10, 10, buffer.data(), 1));
  EXPECT_FALSE(HttpGetRange(url, 20, 10, buffer.data(), 11));
  EXPECT_FALSE(HttpGetRange(url, 0, 9, buffer.data(), 0));
  EXPECT_FALSE(HttpGetRange(url, 0, 9, nullptr, 10));
  // The error page's body stays out of the buffer.
  EXPECT_FALSE(HttpGetRange(server->url("/files/missing.bin"), 0, 99, buffer.data(), 100));
  // The whole buffer is untouched, so none of the refused calls wrote into it either.
  EXPECT_EQ(buffer, std::string(128, '\xEE'));
}

// One canned answer per connection from a server of our own, for answers
// nginx never gives: a range cut short.
class CannedServer {
 public:
  // The thread takes at most four connections, waiting up to 200 ms for each, so it ends on its
  // own; stop_ ends it sooner between waits.
  explicit CannedServer(std::string answer) : answer_(std::move(answer)) {
    thread_ = std::thread([this] {
      for (int i = 0; i < 4 && !stop_; ++i) {
        int fd = listener_.accept(200ms);
        if (fd < 0) continue;
        char request[4096];
        // The request is read once and ignored; closing the socket afterwards ends bodies that
        // carry no length.
        recv(fd, request, sizeof request, 0);
        test::sendAll(fd, answer_.data(), answer_.size());
        close(fd);
      }
    });
  }
  ~CannedServer() {
    stop_ = true;
    // Joining may wait for the accept in progress to time out.
    thread_.join();
  }
  // The path is fixed, but any path gets the same answer.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()) + "/p.bin"; }

 private:
  test::Listener listener_;
  std::string answer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpRange, ShortAnswerIsNotASuccess) {
  const std::string body(60, 'b');
  struct Case {
    const char* what;
    std::string answer;
    int32_t first, last;
    size_t size;
    bool ok;
  } cases[] = {
      {"206 with fewer bytes than the range",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-59/1000\r\nContent-Length: 60\r\n\r\n" + body, 0, 99,
       100, false},
      {"206 without a length, closed early", "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n\r\n" + body, 0, 99,
       100, false},
      {"to the end, closed early", "HTTP/1.1 206 Partial Content\r\nConnection: close\r\n\r\n" + body, 40, -1, 100,
       false},
      {"304 without a body", "HTTP/1.1 304 Not Modified\r\n\r\n", 0, 99, 100, false},
      {"200 for a range that does not start at 0", "HTTP/1.1 200 OK\r\nContent-Length: 60\r\n\r\n" + body, 10, 69,
       60, false},
      {"206 with every byte", "HTTP/1.1 206 Partial Content\r\nContent-Length: 60\r\n\r\n" + body, 10, 69, 60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CannedServer server(c.answer);
    std::string buffer(c.size, '\0');
    // The buffer is exactly the requested size; only a full 206 of 60 bytes for 10-69 succeeds.
    EXPECT_EQ(HttpGetRange(server.url(), c.first, c.last, buffer.data(), buffer.size()), c.ok);
  }
}

TEST(UrlParserTest, SplitsAddressIntoItsParts) {
  CUrlParser p;
  // The query string is kept apart from the path, and the explicit port replaces the default.
  ASSERT_TRUE(p.split("http://updates.example:8080/list/config.xml?v=2&x=1"));
  EXPECT_EQ(p.scheme(), URL_SCHEME_HTTP);
  EXPECT_EQ(p.host(), "updates.example");
  EXPECT_EQ(p.port(), 8080);
  EXPECT_EQ(p.path(), "/list/config.xml");
  EXPECT_EQ(p.extra(), "?v=2&x=1");
  ASSERT_TRUE(p.split("http://updates.example/a.exe"));
  // Without a port, 80 is used, and without a query the extra part is empty.
  EXPECT_EQ(p.port(), 80);
  EXPECT_EQ(p.extra(), "");
  // The splitter accepts https, even though the request calls refuse it before connecting.
  ASSERT_TRUE(p.split("https://updates.example/a.exe"));
  EXPECT_EQ(p.scheme(), URL_SCHEME_HTTPS);
  // Text without a scheme and host fails to split.
  EXPECT_FALSE(p.split("not a url"));
  EXPECT_FALSE(p.split("/just/a/path"));
}

}  // namespace
}  // namespace tavrin
