// Fetches one file from nginx on loopback through the updater's engine
// (five workers, 512 KiB segments into a pre-sized file) and with the curl
// command's single stream into a file beside it, one warm-up and then
// alternating measured runs; prints each run and the medians.
//
// Usage: download_bench [MiB] [runs] [engine]   (default 256 MiB, 3 runs each;
// "engine" runs only the engine, for a profiler)
#include <sys/resource.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "updater/base/MessageLoop.h"
#include "updater/download/FileDownloadMaster.h"
#include "updater/list/ConfigMaster.h"
#include "updater/tests/NginxServer.h"

using namespace tavrin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  double seconds = -1;
  double cpu = 0;  // this process's CPU seconds (the engine); curl's own for curl
};

Result engineRun(const std::string& url, const std::string& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  MessageLoop loop;
  CConfigMaster config;
  Ref<CFileDownloadMaster> master(new CFileDownloadMaster(config));
  if (!master->Init(&loop)) return {};
  double cpu0 = cpuSeconds();
  auto t0 = std::chrono::steady_clock::now();
  if (!master->AddJob(1, url, folder, 0)) return {};
  bool done = false;
  auto deadline = t0 + 300s;
  while (!done && std::chrono::steady_clock::now() < deadline)
    loop.pump([&](const DialogMessage& m) { done = m.code == WM_DOWNLOAD_FINISHED && m.wParam == 1; }, 100ms);
  auto t1 = std::chrono::steady_clock::now();
  Result r;
  if (done) r.seconds = std::chrono::duration<double>(t1 - t0).count();
  r.cpu = cpuSeconds() - cpu0;
  loop.shutdown();
  master->Stop();
  return r;
}

Result curlRun(const std::string& url, const std::string& file) {
  std::error_code ec;
  fs::remove(file, ec);
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  auto t0 = std::chrono::steady_clock::now();
  std::string out;
  auto status = test::runCommand({"curl", "-s", "-f", "-o", file, url}, &out, 300s);
  auto t1 = std::chrono::steady_clock::now();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  Result r;
  if (status && *status == 0) r.seconds = std::chrono::duration<double>(t1 - t0).count();
  auto sec = [](const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  };
  r.cpu = sec(after) - sec(before);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t mib = argc > 1 ? size_t(std::atoi(argv[1])) : 256;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  bool engineOnly = argc > 3 && std::string(argv[3]) == "engine";
  if (mib == 0 || runs <= 0) {
    std::fprintf(stderr, "usage: download_bench [MiB] [runs]\n");
    return 2;
  }
  test::NginxServer server;
  if (!server.ok()) {
    std::fprintf(stderr, "nginx did not start\n");
    return 1;
  }
  {
    std::ofstream out(server.root() + "/big.bin", std::ios::binary);
    std::mt19937_64 gen(42);
    std::vector<uint64_t> block(1 << 17);
    for (size_t written = 0; written < mib << 20; written += block.size() * 8) {
      for (auto& w : block) w = gen();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
  }
  std::string url = server.url("/big.bin");
  test::TempDir dir;
  std::string folder = dir.file("Tavrin_1");
  std::string curlFile = dir.file("curl.bin");
  std::printf("file: %zu MiB from nginx on 127.0.0.1:%d, into %s\n", mib, server.port(), dir.path().c_str());

  // Warm-up: the source in the page cache, both paths exercised once.
  engineRun(url, folder);
  if (engineOnly) {
    for (int i = 0; i < runs; ++i) {
      Result e = engineRun(url, folder);
      std::printf("run %d: engine %.2f s (%.0f MiB/s, cpu %.2f s)\n", i + 1, e.seconds, double(mib) / e.seconds, e.cpu);
    }
    return 0;
  }
  curlRun(url, curlFile);
  std::vector<double> engine, curl, engineCpu, curlCpu;
  for (int i = 0; i < runs; ++i) {
    Result e = engineRun(url, folder);
    Result c = curlRun(url, curlFile);
    if (e.seconds <= 0 || c.seconds <= 0) {
      std::fprintf(stderr, "run %d failed\n", i + 1);
      return 1;
    }
    engine.push_back(double(mib) / e.seconds);
    curl.push_back(double(mib) / c.seconds);
    engineCpu.push_back(e.cpu);
    curlCpu.push_back(c.cpu);
    std::printf("run %d: engine %.2f s (%.0f MiB/s, cpu %.2f s)   curl %.2f s (%.0f MiB/s, cpu %.2f s)\n", i + 1,
                e.seconds, engine.back(), e.cpu, c.seconds, curl.back(), c.cpu);
  }
  double me = median(engine), mc = median(curl);
  std::printf("median: engine %.0f MiB/s, curl %.0f MiB/s, engine/curl %.2f (target >= 1.00)\n", me, mc, me / mc);
  // Both fetch the same bytes, so CPU seconds per run compare as CPU per byte.
  double ce = median(engineCpu), cc = median(curlCpu);
  std::printf("median cpu: engine %.2f s, curl %.2f s, engine/curl per byte %.2f (target <= 1.50)\n", ce, cc,
              cc > 0 ? ce / cc : 0.0);
  return 0;
}
