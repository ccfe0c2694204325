// The report's bytes and its post to a loopback HTTP server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>

#include "client/report/ReportCrc.h"
#include "client/report/ReportPost.h"
#include "client/report/StartReport.h"
#include "client/report/tests/ReportServer.h"
#include "platform/OsVersion.h"

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

// Serializes an item through its own writeTo into a fresh vector, so the tests compare whole byte
// sequences.
std::vector<uint8_t> bytesOf(const CBaseItem& item) {
  std::vector<uint8_t> out;
  item.writeTo(out);
  return out;
}

// Copies the bytes one for one, zero bytes included, so they can be fed to decodeReport or
// compared with a server body.
std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

// Each item is a 16-byte header of four little-endian words (the first is 16; the last is the
// data's length, 4 for the int and 3 for "ab") followed by the scrambled data.
TEST(ReportItems, AreWrittenWithTheirHeaderAndScrambledData) {
  EXPECT_EQ(bytesOf(CIntItem(2)), (std::vector<uint8_t>{0x10, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0,  //
                                                        0x06, 0x04, 0x04, 0x04}));
  // A text's key is its length with the zero byte: 3 for "ab".
  EXPECT_EQ(bytesOf(CStringItem("ab")), (std::vector<uint8_t>{0x10, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,  //
                                                              'a' ^ 3, 'b' ^ 3, 0 ^ 3}));
  // Scrambling is its own inverse: the first pass with key 0x1A changes the bytes, and a second
  // pass with the same key restores them.
  std::vector<uint8_t> data{0, 1, 0x7F, 0x80, 0xFF};
  auto copy = data;
  scrambleReportData(copy.data(), copy.size(), 0x1A);
  EXPECT_NE(copy, data);
  scrambleReportData(copy.data(), copy.size(), 0x1A);
  EXPECT_EQ(copy, data);
}

// Zero bytes give the same value from a real pointer and from null, so an empty input is never
// read.
TEST(ReportCrc, StartsFromItsOwnRegister) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  EXPECT_EQ(reportCrc(abc, 3), 0x7C6287FDu);
  EXPECT_EQ(reportCrc(abc, 0), 0x1002u);
  EXPECT_EQ(reportCrc(nullptr, 0), 0x1002u);
}

// Both run results go through the same layout, which is a 44-byte header, then one block with a
// 16-byte header, then an int item and an OS text item.
TEST(StartReport, ComposesHeaderAndTwoItems) {
  for (int32_t result : {CStartReport::RUN_CLOSED_BY_USER, CStartReport::RUN_FAILED}) {
    SCOPED_TRACE(result);
    CStartReport report;
    report.setRunResult(result);
    std::vector<uint8_t> body = report.compose();
    DecodedReport d;
    ASSERT_TRUE(decodeReport(asText(body), d));
    EXPECT_EQ(d.headerSize, 44u);
    EXPECT_TRUE(d.reservedZero);
    EXPECT_EQ(d.constantA, 1u);
    EXPECT_EQ(d.constantB, 1u);
    // The stamped time must lie within five seconds of now.
    EXPECT_LE(std::abs(d.time - int64_t(std::time(nullptr))), 5);
    EXPECT_TRUE(d.crcOk);
    EXPECT_EQ(d.blockHeaderSize, 16u);
    EXPECT_EQ(d.blockLength2, d.blockLength);
    ASSERT_EQ(d.itemCount, 2u);
    std::string os = "OSVersion: " + osVersionText();
    // Worked example: if the OS text came to 20 characters, the block is 16 + 20 + 37 = 73 bytes.
    EXPECT_EQ(d.blockLength, 16u + (16 + 4) + (16 + os.size() + 1));
    EXPECT_EQ(d.items[0].typeCode, 1u);
    // The int item holds the result's four bytes as they lie in memory.
    EXPECT_EQ(d.items[0].data, std::string(reinterpret_cast<const char*>(&result), 4));
    EXPECT_EQ(d.items[1].typeCode, 2u);
    EXPECT_EQ(d.items[1].data, os + '\0');
  }
  EXPECT_NE(osVersionText().find("(Linux)"), std::string::npos);
}

// The body holds a zero byte, 0xFF and CR LF, so it must be posted raw, not cut at a zero or a
// line end; that is why Content-Length is 6.
TEST(ReportPost, PostsTheBodyWithTheServersHeaders) {
  ReportServer server;
  ASSERT_TRUE(server.ok());
  std::vector<uint8_t> body{0, 1, 2, 0xFF, '\r', '\n'};
  ASSERT_TRUE(postReport(server.address(), body));
  ASSERT_TRUE(server.waitRequests(1, 5s));
  auto request = server.requests().at(0);
  EXPECT_EQ(request.head.rfind("POST /pdata.php?do=matrix HTTP/1.0\r\n", 0), 0u) << request.head;
  for (const char* header :
       {"User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:22.0) Gecko/20100101 Firefox/22.0\r\n",
        "Content-Type: application/x-www-form-urlencoded;\r\n", "Accept-Language: zh-cn,zh;q=0.8,en-us;q=0.5,en;q=0.3\r\n",
        "Accept-Encoding: gzip, deflate\r\n", "Content-Length: 6\r\n"})
    EXPECT_NE(request.head.find(header), std::string::npos) << header << " missing in\n" << request.head;
  EXPECT_EQ(request.body, asText(body));
}

// freePort gives a port nobody listens on, so the refused connection must be reported well within
// five seconds.
TEST(ReportPost, FailsQuietlyAndPromptlyWithoutAServer) {
  int port = freePort();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(postReport("127.0.0.1:" + std::to_string(port), {1, 2, 3}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

  CStartReport report;
  EXPECT_FALSE(report.startSending(""));  // reports off: no thread at all
}

// The report lives in the inner scope, so its destructor, which waits for the send, has finished
// before the server is read; no waitRequests is needed.
TEST(StartReport, SendsOnItsThreadAndTheDestructorWaits) {
  ReportServer server;
  ASSERT_TRUE(server.ok());
  {
    CStartReport report;
    report.setRunResult(CStartReport::RUN_FAILED);
    ASSERT_TRUE(report.startSending(server.address()));
    // A second start while one is under way is refused, so the server sees only one request.
    EXPECT_FALSE(report.startSending(server.address()));
  }
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  DecodedReport d;
  ASSERT_TRUE(decodeReport(requests[0].body, d));
  ASSERT_EQ(d.items.size(), 2u);
  // RUN_FAILED is 1 here, stored little-endian.
  EXPECT_EQ(d.items[0].data, std::string("\x01\0\0\0", 4));
}
