#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <regex>
#include <thread>

#include "tests/support/TempDir.h"
#include "updater/base/MessageLoop.h"
#include "updater/download/FileDownloadMaster.h"
#include "updater/download/ThreadPool.h"
#include "updater/list/ConfigMaster.h"
#include "updater/tests/NginxServer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t SEG = SEGMENT_SIZE;

std::string pattern(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = char(gen());
  return s;
}

// The ranges asked for `uri`, in the order nginx saw them.
// nginx logs a request after its answer has gone, so the log is read once it
// has stopped growing.
std::vector<std::string> rangesOf(const test::NginxServer& server, const std::string& uri) {
  std::vector<std::string> out;
  std::regex line("^GET \\S+ \"bytes=([0-9-]+)\" 206 .*");
  auto lines = server.requestsFor(uri);
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto again = server.requestsFor(uri);
    if (again == lines) break;
    lines = std::move(again);
  }
  for (auto& l : lines) {
    std::smatch m;
    if (std::regex_match(l, m, line)) out.push_back(m[1]);
  }
  return out;
}

class DownloadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.ok()); }

  // Items named after their files, read through the config like the program does.
  std::vector<int> loadItems(const std::vector<std::string>& names) {
    std::string list = "<downloadlist>";
    for (auto& n : names) list += "<item name=\"" + n + "\" version=\"1\"/>";
    list += "</downloadlist>";
    test::writeFile(dir.file("config.xml"), list);
    config.SetLocalPath(dir.file("config.xml"));
    DownloadItemList items;
    EXPECT_TRUE(config.GetItems(items));
    std::vector<int> ids;
    for (auto& i : items) ids.push_back(i.id);
    return ids;
  }

  // Pumps the loop on this thread until the last download finished.
  void runUntilFinished(std::chrono::seconds limit = 30s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    bool last = false;
    while (!last && std::chrono::steady_clock::now() < deadline) {
      loop.pump(
          [&](const DialogMessage& m) {
            messages.push_back(m);
            if (m.code == WM_DOWNLOAD_FINISHED && m.wParam == 1) last = true;
          },
          50ms);
    }
    ASSERT_TRUE(last) << "downloads did not finish";
  }

  std::vector<int> progress() const {
    std::vector<int> out;
    for (auto& m : messages)
      if (m.code == WM_DOWNLOAD_PROGRESS) out.push_back(int(m.lParam));
    return out;
  }

  void TearDown() override {
    loop.shutdown();
    if (master) master->Stop();
  }

  test::NginxServer server{R"(
    location /mirror/ { alias @ROOT@/files/; }
    location = /moved/pkg.bin { return 302 /mirror/pkg.bin; }
    location /failing/ { if ($http_range) { return 500; } alias @ROOT@/files/; }
)"};
  test::TempDir dir;
  MessageLoop loop;
  CConfigMaster config;
  Ref<CFileDownloadMaster> master{new CFileDownloadMaster(config)};
  std::vector<DialogMessage> messages;
  std::vector<std::tuple<int, std::string, int64_t>> finished;
};

// Whole segments get closed ranges; a tail past them one open-ended range.
TEST_F(DownloadEngineTest, SegmentsBecomeRangeRequestsAndTheFileIsAssembled) {
  struct Case {
    uint32_t size;
    std::vector<std::string> ranges;
  };
  const Case cases[] = {
      {3 * SEG, {"0-524287", "524288-1048575", "1048576-1572863"}},
      {3 * SEG + 1, {"0-524287", "524288-1048575", "1048576-1572863", "1572864-"}},
      {1000, {"0-"}},
  };
  std::vector<int> ids = loadItems({"one", "two", "three"});
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string name = "/files/pkg" + std::to_string(n) + ".bin";
    std::string data = pattern(c.size, 10 + n);
    server.put(name, data);
    messages.clear();
    if (n == 0) {
      ASSERT_TRUE(master->Init(&loop));
      master->ConnectFinished([&](int id, const std::string& path, int64_t crc) {
        finished.emplace_back(id, path, crc);
      });
    }
    std::string folder = dir.file("item" + std::to_string(n));
    ASSERT_TRUE(master->AddJob(ids[n], server.url(name), folder, 77 + n));
    runUntilFinished();
    auto ranges = rangesOf(server, name);
    std::sort(ranges.begin(), ranges.end());
    auto expected = c.ranges;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected);
    std::string final = folder + "/pkg" + std::to_string(n) + ".bin";
    EXPECT_TRUE(test::readFile(final) == data);
    EXPECT_EQ(fs::directory_iterator(folder)->path().string(), final) << "only the final file is left";
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().code, WM_DOWNLOAD_STARTED);
    EXPECT_EQ(messages.front().text, std::vector<std::string>({"one", "two", "three"})[n]);
    EXPECT_EQ(progress().size(), c.ranges.size());
    EXPECT_EQ(progress().back(), 100);
    ASSERT_EQ(finished.size(), size_t(n + 1));
    EXPECT_EQ(finished.back(), std::make_tuple(ids[n], final, int64_t(77 + n)));
    ++n;
  }
}

// A folder left by an earlier run: two of five segments in, fetched from a
// second address that the saved address file names.
TEST_F(DownloadEngineTest, ResumeFetchesOnlyMissingSegmentsFromSavedAddress) {
  uint32_t size = 4 * SEG + 1000;
  std::string data = pattern(size, 3);
  server.put("/files/pkg.bin", data);
  std::string folder = dir.file("Tavrin_5");
  fs::create_directories(folder);
  std::string seeded = data.substr(0, 2 * SEG) + std::string(size - 2 * SEG, '\0');
  test::writeFile(folder + "/pkg.bin.zq", seeded);
  test::writeFile(folder + "/pkg.bin.zq.cfg", "\x80\x80");
  test::writeFile(folder + "/pkg.bin.zq.redic", server.url("/mirror/pkg.bin"));

  ASSERT_TRUE(master->Init(&loop));
  ASSERT_TRUE(master->AddJob(loadItems({"Tavrin"})[0], server.url("/files/pkg.bin"), folder, 0));
  runUntilFinished();

  auto ranges = rangesOf(server, "/mirror/pkg.bin");
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::string>{"1048576-1572863", "1572864-2097151", "2097152-"}));
  EXPECT_TRUE(server.requestsFor("/files/pkg.bin").empty()) << "the listed address was used";
  ASSERT_FALSE(progress().empty());
  EXPECT_EQ(progress().front(), 60);
  EXPECT_TRUE(test::readFile(folder + "/pkg.bin") == data);
  EXPECT_FALSE(fs::exists(folder + "/pkg.bin.zq"));
  EXPECT_FALSE(fs::exists(folder + "/pkg.bin.zq.cfg"));
  EXPECT_FALSE(fs::exists(folder + "/pkg.bin.zq.redic"));
}

// The file on the server changed size since the last run: every segment is
// fetched again, and nothing of the old, longer download is left at its end.
TEST_F(DownloadEngineTest, SizeChangeSinceLastRunFetchesEverythingAgain) {
  std::string data = pattern(2 * SEG + 100, 8);
  server.put("/files/pkg.bin", data);
  std::string folder = dir.file("Tavrin_6");
  fs::create_directories(folder);
  test::writeFile(folder + "/pkg.bin.zq", std::string(3 * SEG, 'o'));
  test::writeFile(folder + "/pkg.bin.zq.cfg", "\x80\x80\x00");
  test::writeFile(folder + "/pkg.bin.zq.redic", server.url("/files/pkg.bin"));
  ASSERT_TRUE(master->Init(&loop));
  ASSERT_TRUE(master->AddJob(loadItems({"Tavrin"})[0], server.url("/files/pkg.bin"), folder, 0));
  runUntilFinished();
  EXPECT_EQ(rangesOf(server, "/files/pkg.bin").size(), 3u);
  EXPECT_EQ(progress().front(), 33);
  EXPECT_EQ(fs::file_size(folder + "/pkg.bin"), data.size());
  EXPECT_TRUE(test::readFile(folder + "/pkg.bin") == data);
}

// A 302 answer to HEAD: the second address is saved and every range comes from it.
TEST_F(DownloadEngineTest, RedirectedAddressIsSavedAndUsedForRanges) {
  std::string data = pattern(2 * SEG + 5, 4);
  server.put("/files/pkg.bin", data);
  std::string folder = dir.file("moved_1");
  ASSERT_TRUE(master->Init(&loop));
  ASSERT_TRUE(master->AddJob(loadItems({"moved"})[0], server.url("/moved/pkg.bin"), folder, 0));
  // The address file exists while the job runs.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  std::string saved;
  while (saved.empty() && std::chrono::steady_clock::now() < deadline) saved = test::readFile(folder + "/pkg.bin.zq.redic");
  EXPECT_EQ(saved, server.url("/mirror/pkg.bin"));
  runUntilFinished();
  EXPECT_EQ(rangesOf(server, "/mirror/pkg.bin").size(), 3u);
  EXPECT_TRUE(test::readFile(folder + "/pkg.bin") == data);
}

// A server that fails every range: each segment is tried a bounded number
// of times with growing pauses, then the job gives up without a file; what
// it had stays for the next run.
TEST_F(DownloadEngineTest, FailingSegmentsAreRetriedBoundedlyThenTheJobGivesUp) {
  std::string data = pattern(2 * SEG + 5, 9);
  server.put("/files/pkg.bin", data);
  std::string folder = dir.file("failing_1");
  const int id = loadItems({"failing"})[0];
  ASSERT_TRUE(master->Init(&loop));
  master->ConnectFinished([&](int i, const std::string& path, int64_t crc) { finished.emplace_back(i, path, crc); });
  master->setSegmentRetry({.attempts = 3, .firstPause = 20ms, .longestPause = 40ms});
  auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(master->AddJob(id, server.url("/failing/pkg.bin"), folder, 5));
  runUntilFinished();
  EXPECT_GE(std::chrono::steady_clock::now() - began, 60ms);  // the pauses were waited
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], std::make_tuple(id, std::string(), int64_t(5)));
  EXPECT_FALSE(fs::exists(folder + "/pkg.bin"));
  EXPECT_TRUE(fs::exists(folder + "/pkg.bin.zq"));
  EXPECT_TRUE(fs::exists(folder + "/pkg.bin.zq.cfg"));
  EXPECT_TRUE(fs::exists(folder + "/pkg.bin.zq.redic"));
  // One HEAD and at most three tries of each of the three segments, however
  // long the test lingers.
  std::this_thread::sleep_for(200ms);
  auto requests = server.requestsFor("/failing/pkg.bin");
  EXPECT_LE(requests.size(), 1u + 3u * 3u);
  EXPECT_GE(requests.size(), 1u + 3u);
}

// Items download one after the other; one that cannot start does not keep
// the next from starting.
TEST_F(DownloadEngineTest, JobsRunOneAtATimeAndAFailedStartStartsTheNext) {
  std::string a = pattern(3 * SEG, 5), c = pattern(2 * SEG + 7, 6);
  server.put("/files/a.bin", a);
  server.put("/files/c.bin", c);
  std::vector<int> ids = loadItems({"first", "missing", "third"});
  ASSERT_TRUE(master->Init(&loop));
  master->ConnectFinished([&](int id, const std::string& path, int64_t crc) { finished.emplace_back(id, path, crc); });
  ASSERT_TRUE(master->AddJob(ids[0], server.url("/files/a.bin"), dir.file("first_1"), 0));
  ASSERT_TRUE(master->AddJob(ids[1], server.url("/files/missing.bin"), dir.file("missing_1"), 0));
  // An address without a file name cannot start either.
  ASSERT_TRUE(master->AddJob(ids[1], server.url("/files/"), dir.file("missing_1"), 0));
  ASSERT_TRUE(master->AddJob(ids[2], server.url("/files/c.bin"), dir.file("third_1"), 0));
  EXPECT_FALSE(master->AddJob(ids[2], "https://127.0.0.1/c.bin", dir.file("x"), 0));
  EXPECT_FALSE(master->AddJob(ids[2], server.url("/files/c.bin"), "", 0));
  runUntilFinished();

  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(std::get<0>(finished[0]), ids[0]);
  EXPECT_EQ(std::get<0>(finished[1]), ids[2]);
  EXPECT_TRUE(test::readFile(dir.file("first_1/a.bin")) == a);
  EXPECT_TRUE(test::readFile(dir.file("third_1/c.bin")) == c);
  std::vector<std::string> seen;
  for (auto& m : messages) {
    if (m.code == WM_DOWNLOAD_STARTED) seen.push_back("started " + m.text);
    if (m.code == WM_DOWNLOAD_FINISHED) seen.push_back("finished " + std::to_string(m.wParam));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"started first", "finished 0", "started third", "finished 1"}));
  // Never in parallel: every request for the first file precedes the third's.
  auto log = server.accessLog();
  size_t lastA = 0, firstC = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].find("/files/a.bin") != std::string::npos) lastA = i;
    if (log[i].find("/files/c.bin") != std::string::npos) firstC = std::min(firstC, i);
  }
  EXPECT_LT(lastA, firstC);
}

// Each failing step of a start is named, with the errno of its call where
// one failed; nothing is queued for it.
TEST_F(DownloadEngineTest, StartNamesTheStepThatFailed) {
  server.put("/files/pkg.bin", pattern(SEG + 3, 2));
  server.put("/files/empty.bin", "");
  test::writeFile(dir.file("plainfile"), "x");
  fs::create_directories(dir.file("blocked/pkg.bin.zq/inside"));
  struct Case {
    const char* what;
    std::string url;
    std::string folder;
    bool workers;
    DownloadFault fault;
    int error;
  };
  const Case cases[] = {
      {"no file name", server.url("/files/"), dir.file("a"), true, DownloadFault::Address, 0},
      {"folder is a file", server.url("/files/pkg.bin"), dir.file("plainfile"), true, DownloadFault::Folder, -1},
      {"missing on the server", server.url("/files/missing.bin"), dir.file("b"), true, DownloadFault::Head, 0},
      {"empty on the server", server.url("/files/empty.bin"), dir.file("c"), true, DownloadFault::EmptyFile, 0},
      {"directory at the temporary name", server.url("/files/pkg.bin"), dir.file("blocked"), true,
       DownloadFault::TempFile, EISDIR},
      {"pool without workers", server.url("/files/pkg.bin"), dir.file("d"), false, DownloadFault::NoWorkers, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<CThreadPool> pool(new CThreadPool);
    if (c.workers) {
      ASSERT_TRUE(pool->Start(1));
    }
    Ref<CFileDownloadJob> job(new CFileDownloadJob(*pool, config));
    ASSERT_TRUE(job->Init(1, nullptr, c.url, c.folder, 0));
    DownloadResult r = job->Start();
    EXPECT_FALSE(r);
    EXPECT_EQ(r.fault(), c.fault) << r.describe();
    if (c.error >= 0) {
      EXPECT_EQ(r.error(), c.error) << r.describe();
    } else {
      EXPECT_NE(r.error(), 0) << r.describe();
    }
    EXPECT_EQ(pool->PendingCount(), 0);
    pool->Stop(1s);
  }
}

// A directory standing at the final name: the rename fails, the job says so
// and hands over no path, and the whole download stays under its temporary
// name with every segment marked, so the next run only renames.
TEST_F(DownloadEngineTest, FailedRenameKeepsTheDownloadForTheNextRun) {
  std::string data = pattern(2 * SEG + 9, 12);
  server.put("/files/pkg.bin", data);
  std::string folder = dir.file("renamed_1");
  fs::create_directories(folder + "/pkg.bin");
  Ref<CThreadPool> pool(new CThreadPool);
  ASSERT_TRUE(pool->Start(2));
  auto runJob = [&]() -> std::pair<std::string, DownloadResult> {
    Ref<CFileDownloadJob> job(new CFileDownloadJob(*pool, config));
    EXPECT_TRUE(job->Init(1, &loop, server.url("/files/pkg.bin"), folder, 0));
    std::optional<std::string> path;
    job->SigFinished.connect([&](int, const std::string& p, int64_t) { path = p; });
    EXPECT_TRUE(job->Start());
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!path && std::chrono::steady_clock::now() < deadline) loop.pump([](const DialogMessage&) {}, 50ms);
    EXPECT_TRUE(path) << "the job did not finish";
    return {path.value_or("?"), job->outcome()};
  };

  auto [path, outcome] = runJob();
  EXPECT_EQ(path, "");
  EXPECT_EQ(outcome.fault(), DownloadFault::Rename);
  EXPECT_EQ(outcome.error(), EISDIR) << outcome.describe();
  EXPECT_TRUE(fs::is_directory(folder + "/pkg.bin"));
  EXPECT_TRUE(test::readFile(folder + "/pkg.bin.zq") == data);
  EXPECT_EQ(test::readFile(folder + "/pkg.bin.zq.cfg"), "\x80\x80\x80");
  EXPECT_TRUE(fs::exists(folder + "/pkg.bin.zq.redic"));
  EXPECT_EQ(rangesOf(server, "/files/pkg.bin").size(), 3u);

  fs::remove(folder + "/pkg.bin");
  auto [again, fine] = runJob();
  EXPECT_EQ(again, folder + "/pkg.bin");
  EXPECT_TRUE(fine);
  EXPECT_TRUE(test::readFile(folder + "/pkg.bin") == data);
  EXPECT_EQ(rangesOf(server, "/files/pkg.bin").size(), 3u) << "no range fetched again";
  EXPECT_FALSE(fs::exists(folder + "/pkg.bin.zq"));
  pool->Stop(1s);
}

}  // namespace
}  // namespace tavrin
