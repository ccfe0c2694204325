// The phone's file service on its own: one request stream, cut any way.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/simphone/AdbWire.h"
#include "tests/simphone/SyncSession.h"
#include "tests/support/TempDir.h"

namespace tavrin::simphone {
namespace {

// A sync request is a four-byte id, a length word, then the data; the id must be at least four
// bytes since four are copied.
std::string request(const char* id, const std::string& data) {
  std::string out(id, 4);
  appendWord(out, uint32_t(data.size()));
  return out + data;
}

// DONE carries the file's mtime where other requests carry a length, and no data follows.
std::string done(uint32_t mtime) {
  std::string out("DONE", 4);
  appendWord(out, mtime);
  return out;
}

// Concatenates words as appendWord encodes them, for building expected replies.
std::string words(std::initializer_list<uint32_t> list) {
  std::string out;
  for (uint32_t w : list) appendWord(out, w);
  return out;
}

TEST(SyncSession, SameAnswersAndFileHoweverTheStreamIsCut) {
  std::string content;
  // 100000 bytes, sent as 65536 plus 34464 in two DATA requests.
  for (int i = 0; i < 100000; ++i) content.push_back(char(i * 7 + i / 251));
  // SEND's argument is path,mode in decimal: 33261 is 0100755, a regular file with mode 755, which
  // the stat reply and st_mode check below expect.
  const std::string stream = request("STAT", "/data/local/tmp/prog") +
                             request("SEND", "/data/local/tmp/prog,33261") +
                             request("DATA", content.substr(0, 65536)) + request("DATA", content.substr(65536)) +
                             done(1700000000) + request("STAT", "/data/local/tmp/prog") +
                             request("RECV", "/data/local/tmp/prog") + request("QUIT", "");

  // Pieces of 1 and 7 split ids and words midway, 4096 splits the data, and the whole stream
  // checks one piece; every cut must give the same replies and file.
  for (size_t cut : {size_t(1), size_t(7), size_t(4096), stream.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(cut));
    test::TempDir root;
    SyncSession session(root.path());
    std::string replies;
    // Replies are gathered from every feed, since a reply comes out of whichever piece completes a
    // request.
    for (size_t at = 0; at < stream.size(); at += cut) replies += session.feed(stream.substr(at, cut));
    EXPECT_TRUE(session.finished());

    // The first STAT finds no file and answers zeros; OKAY with a zero word answers DONE; the
    // second STAT gives mode, size and mtime; RECV returns the file as DATA chunks of at most
    // 65536 then DONE; QUIT adds nothing.
    std::string expected = "STAT" + words({0, 0, 0}) + "OKAY" + words({0}) + "STAT" +
                           words({0100755, uint32_t(content.size()), 1700000000}) + "DATA" + words({65536}) +
                           content.substr(0, 65536) + "DATA" + words({uint32_t(content.size() - 65536)}) +
                           content.substr(65536) + "DONE" + words({0});
    EXPECT_EQ(replies.size(), expected.size());
    // Compared with == so a mismatch does not print kilobytes of binary.
    EXPECT_TRUE(replies == expected);
    EXPECT_EQ(test::readFile(root.file("data/local/tmp/prog")), content);
    struct stat st {};
    ASSERT_EQ(stat(root.file("data/local/tmp/prog").c_str(), &st), 0);
    // Masking with 07777 also catches any setuid, setgid or sticky bit beyond 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_mtime, 1700000000);
  }
}

TEST(SyncSession, RefusesWhatAPhoneWouldNot) {
  struct Case {
    const char* name;
    std::string stream;
  };
  // Each case must reply FAIL and finish the session; the oversize case has no DONE, so its FAIL
  // must come from the chunk itself.
  const Case cases[] = {
      {"path that climbs out", request("SEND", "/data/../../escape,420") + request("DATA", "x") + done(1)},
      {"relative path", request("SEND", "escape,420") + request("DATA", "x") + done(1)},
      {"data chunk over 64 KiB", request("SEND", "/data/local/tmp/big,420") + request("DATA", std::string(65537, 'x'))},
      {"data outside a transfer", request("DATA", "x")},
      {"unknown request", request("ZZZZ", "")},
      {"missing file to receive", request("RECV", "/data/local/tmp/none")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir root;
    SyncSession session(root.path());
    std::string reply = session.feed(c.stream);
    // Only the first four bytes are checked; what follows FAIL is not.
    EXPECT_EQ(reply.substr(0, 4), "FAIL");
    EXPECT_TRUE(session.finished());
    // Nothing was left behind, in the root or beside it.
    EXPECT_NE(access(root.file("data/local/tmp/big").c_str(), F_OK), 0);
    EXPECT_NE(access((root.path() + "/../escape").c_str(), F_OK), 0);
  }
}

// A service text is a name, optional comma-led options, a colon, then the argument; only the first
// colon splits, so "echo a:b" keeps its colon, and a trailing NUL is dropped.
TEST(AdbWire, ServiceTextsAndPhonePaths) {
  struct Case {
    std::string text, name, options, argument;
  };
  const Case cases[] = {
      {std::string("shell:ls -l /x\0", 15), "shell", "", "ls -l /x"},
      {"shell,v2,TERM=xterm,raw:echo a:b", "shell", "v2,TERM=xterm,raw", "echo a:b"},
      {"sync:", "sync", "", ""},
      {"tcp:2539", "tcp", "", "2539"},
  };
  for (const Case& c : cases) {
    ServiceRequest r = parseService(c.text);
    EXPECT_EQ(r.name, c.name);
    EXPECT_EQ(r.options, c.options);
    EXPECT_EQ(r.argument, c.argument);
  }
  // Every /data/local/tmp is replaced by the given folder, inside quotes too and even with letters
  // following (tmpx becomes /Sx); other paths such as /sdcard stay.
  EXPECT_EQ(mapPhonePaths("chmod 755 '/data/local/tmp/a' /data/local/tmp/b /data/local/tmpx /sdcard", "/S"),
            "chmod 755 '/S/a' /S/b /Sx /sdcard");
}

TEST(AdbWire, MessagesAndShellPacketsRoundTrip) {
  std::string message = encodeMessage(A_WRTE, 3, 9, "abc");
  ASSERT_EQ(message.size(), HEADER_SIZE + 3);
  uint8_t header[HEADER_SIZE];
  std::copy(message.begin(), message.begin() + HEADER_SIZE, header);
  auto decoded = decodeHeader(header);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->command, A_WRTE);
  EXPECT_EQ(decoded->arg0, 3u);
  EXPECT_EQ(decoded->arg1, 9u);
  EXPECT_EQ(decoded->length, 3u);
  // Offset 16 holds the payload checksum, the plain byte sum: 97 + 98 + 99 = 294.
  EXPECT_EQ(getWord(header + 16), uint32_t('a' + 'b' + 'c'));
  header[20] ^= 1;  // a broken magic is not a message
  EXPECT_FALSE(decodeHeader(header));

  std::string packets = encodeShellPacket(SHELL_STDOUT, "out") + encodeShellPacket(SHELL_EXIT, std::string(1, '\3'));
  // A shell packet is one id byte, a length word, then the data; the exit packet's single byte is
  // the status, here 3.
  ShellPacketReader reader;
  std::vector<std::pair<uint8_t, std::string>> seen;
  // Fed one byte at a time, so next() must hold partial packets and yield nothing until each is
  // complete.
  for (char c : packets) {
    reader.feed(std::string(1, c));
    while (auto p = reader.next()) seen.push_back(*p);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], (std::pair<uint8_t, std::string>{SHELL_STDOUT, "out"}));
  EXPECT_EQ(seen[1], (std::pair<uint8_t, std::string>{SHELL_EXIT, "\3"}));
}

}  // namespace
}  // namespace tavrin::simphone
