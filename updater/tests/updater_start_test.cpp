#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

#include "platform/x11/X11Window.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "updater/tests/NginxServer.h"

// Last: Xlib's macros clash with GoogleTest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Paths of the built programs, taken from build-time macros.
const std::string UPDATER = std::string(TAVRIN_BIN_DIR) + "/TavrinUpdate";
const std::string STAND_IN = std::string(TAVRIN_TEST_BIN_DIR) + "/updater_stand_in_window";

std::string listWith(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<downloadlist>\n" + items + "</downloadlist>\n";
}

// TavrinUpdate against nginx, with a private home: downloads, registry and
// log under one temporary folder, and a client of version 1.10.0.36.
class UpdaterStartTest : public ::testing::Test {
 protected:
  // Every test starts with a version-36 client that the registry file points to, so a listed
  // version above 36 is an update.
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    clientDir = home.file("client");
    fs::create_directories(clientDir);
    fs::create_directories(home.file("config/tavrin"));
    fs::create_directories(home.file("log"));
    test::writeFile(clientDir + "/TavrinMirrorClient", "\x7f" "ELF..TAVRIN-FILE-VERSION:1.10.0.36..");
    setRegistry(true);
  }

  void setRegistry(bool present) {
    std::string file = home.file("config/tavrin/registry.ini");
    // The registry file uses CRLF line ends.
    if (present) test::writeFile(file, "[Software\\Tavrin]\r\nPath=" + clientDir + "\r\n");
    else fs::remove(file);
  }

  struct Run {
    int status = -1;
    std::string output;
  };

  std::map<std::string, std::string> environment(const std::string& listPath,
                                                 const std::map<std::string, std::string>& env) {
    // The base environment puts every path under the temporary home. DISPLAY is empty so no window
    // opens, and no answer is assumed. An empty listPath leaves the address empty.
    std::map<std::string, std::string> all = {
        {"HOME", home.path()},
        {"XDG_DATA_HOME", home.file("data")},
        {"XDG_CONFIG_HOME", home.file("config")},
        {"TAVRIN_LOG_DIR", home.file("log")},
        {"TAVRIN_UPDATE_URL", listPath.empty() ? "" : server.url(listPath)},
        {"DISPLAY", ""},
        {"TAVRIN_ASSUME_YES", ""},
        // English unless a test asks for another language.
        {"LANGUAGE", ""},
        {"LC_ALL", "C.UTF-8"},
        {"LC_MESSAGES", ""},
        {"LANG", ""},
    };
    // Entries from the test replace the base ones, so a test can set DISPLAY, TAVRIN_ASSUME_YES or
    // a locale.
    for (auto& [k, v] : env) all[k] = v;
    return all;
  }

  Run run(const std::string& listPath, std::map<std::string, std::string> env = {}) {
    test::ChildProcess updater;
    Run r;
    // A process that fails to start leaves status -1 and empty output.
    if (!updater.start({UPDATER}, environment(listPath, env))) return r;
    r.output = updater.readAll(60s);
    // The status is also -1 when the updater has not exited within 5 seconds after its output
    // ends.
    r.status = updater.wait(5s).value_or(-1);
    return r;
  }

  void putList(const std::string& items) {
    std::string text = listWith(items);
    // 6 is the length of "@BASE@". Each search restarts from the front, so this ends only if the
    // address itself holds no @BASE@.
    for (size_t at = text.find("@BASE@"); at != std::string::npos; at = text.find("@BASE@"))
      text.replace(at, 6, server.url(""));
    server.put("/update/config.xml", text);
  }

  // Downloads land under XDG_DATA_HOME/tavrin/downloads, in one folder per item named
  // name_version.
  std::string itemFolder(const std::string& folder) const { return home.file("data/tavrin/downloads/" + folder); }
  std::string log() const { return test::readFile(home.file("log/TavrinUpdate.log")); }
  std::string localList() const { return home.file("data/tavrin/downloads/config.xml"); }

  // /slow/ and /crawl/ serve the same files throttled to 256 and 16 KiB per second, so a download
  // is still running when a test acts on it.
  test::NginxServer server{R"(
    location /slow/ { limit_rate 256k; alias @ROOT@/files/; }
    location /crawl/ { limit_rate 16k; alias @ROOT@/files/; }
)"};
  test::TempDir home;
  std::string clientDir;
};

// A package: a script that records its arguments beside itself, padded to `size`.
std::string packageScript(size_t size, unsigned seed) {
  std::string s = "#!/bin/sh\nprintf '[%s]' \"$@\" > \"$0.args\"\nexit 0\n";
  std::mt19937 gen(seed);
  while (s.size() < size) s += char('a' + gen() % 26);
  return s;
}

std::string item(const std::string& name, int version, const std::string& path, const std::string& installCmd = "",
                 int32_t crc = 0) {
  // putList replaces @BASE@ with the server's address.
  std::string s = "<item name=\"" + name + "\" version=\"" + std::to_string(version) + "\" url=\"@BASE@" + path + "\"";
  if (!installCmd.empty()) s += " installcmd=\"" + installCmd + "\"";
  // A crc of 0 is left out of the item.
  if (crc) s += " crc=\"" + std::to_string(crc) + "\"";
  return s + "/>\n";
}

// zlib's CRC-32 over every fourth byte, as the update list carries it.
uint32_t checksum(const std::string& data) {
  // Computed the same way as FileChecksum, so a test can list a matching crc or a deliberately
  // wrong one.
  std::string every4;
  for (size_t i = 0; i < data.size(); i += 4) every4 += data[i];
  return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(every4.data()), uInt(every4.size())));
}

std::string waitForFile(const std::string& path, std::chrono::milliseconds limit = 5s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!fs::exists(path) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  // The file appears before the script has written to it, hence the extra pause.
  std::this_thread::sleep_for(20ms);
  return test::readFile(path);
}

const char PROMPT[] = "TavrinUpdate: A newer version of Tavrin is available. Update now?";

TEST_F(UpdaterStartTest, NoAddressOrNoListEndsQuietly) {
  // With no address there is no output, and not even the data folder is made.
  Run unset = run("");
  EXPECT_EQ(unset.status, 0);
  EXPECT_EQ(unset.output, "");
  EXPECT_FALSE(fs::exists(home.file("data")));

  // A list the server does not have is still silent, and no local copy is kept.
  Run missing = run("/update/missing.xml");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.output, "");
  EXPECT_FALSE(fs::exists(localList()));
}

TEST_F(UpdaterStartTest, UnreadableListShowsItsMessage) {
  server.put("/update/config.xml", "<list><item name=\"Tavrin\" version=\"99\"/></list>");
  // The same failure in English and in Chinese, chosen through LC_ALL.
  for (auto [locale, text] : {std::pair{"C.UTF-8", "The update list could not be read. Please run the updater again."},
                              std::pair{"zh_CN.UTF-8", "解析下载列表失败，请重新运行本程序"}}) {
    Run r = run("/update/config.xml", {{"LC_ALL", locale}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string("Tavrin: ") + text + "\n") << locale;
    // The fetched list is saved before it is found unreadable.
    EXPECT_TRUE(fs::exists(localList()));
  }
}

// Without a display the question goes to standard error and is answered No.
TEST_F(UpdaterStartTest, DecisionAsksOnlyWhenListedVersionIsNewer) {
  struct Case {
    const char* what;
    std::string items;
    bool registry;
    bool asks;
  };
  const Case cases[] = {
      {"same version", "<item name=\"Tavrin\" version=\"36\" url=\"http://h/a\"/>\n", true, false},
      {"newer version", "<item name=\"Tavrin\" version=\"37\" url=\"http://h/a\"/>\n", true, true},
      {"main item in capitals", "<item name=\"TAVRIN\" version=\"37\"/>\n", true, true},
      {"no registry value", "<item name=\"Other\" version=\"1\"/>\n", false, true},
  };
  // Without a display every case answers No, so none downloads. Every case still saves the list it
  // fetched.
  for (const auto& c : cases) {
    setRegistry(c.registry);
    server.put("/update/config.xml", listWith(c.items));
    Run r = run("/update/config.xml");
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.output, c.asks ? std::string(PROMPT) + "\n" : "") << c.what;
    EXPECT_EQ(test::readFile(localList()), listWith(c.items)) << c.what;
    EXPECT_EQ(log().find("downloading"), std::string::npos) << c.what;
  }
}

// A found update closes the client's window and then the UI host's, leaves
// other windows alone, and goes on to the downloads.
TEST_F(UpdaterStartTest, AcceptedUpdateClosesProductWindowsFirst) {
  test::Xvfb x;
  ASSERT_TRUE(x.ok());
  std::map<std::string, std::string> display = {{"DISPLAY", x.display()}};
  struct Window {
    const char* title;
    const char* windowClass;
    bool closes;
    test::ChildProcess process;
  };
  // Two windows titled Tavrin, with different classes, must close. The one titled Other must stay.
  Window windows[] = {{"Tavrin", "SDL_app", true, {}},
                      {"Tavrin", "Chrome_WidgetWin_1", true, {}},
                      {"Other", "SDL_app", false, {}}};
  for (auto& w : windows) {
    ASSERT_TRUE(w.process.start({STAND_IN, w.title, w.windowClass}, display));
    // Waits until each window is mapped, so the updater can find it.
    ASSERT_EQ(w.process.readLine(10s).value_or(""), "ready") << w.windowClass;
  }
  // The middle package is missing: the one after it still comes.
  std::string setup = packageScript(300000, 1), extra = packageScript(1000, 2);
  server.put("/files/TavrinSetup", setup);
  server.put("/files/extra.run", extra);
  // The middle item's file is not on the server.
  putList((item("Tavrin", 40, "/files/TavrinSetup", "/S", int32_t(checksum(setup))) +
                      item("Missing", 3, "/files/missing.run") + item("Extra", 2, "/files/extra.run")));
  // Answers the prompt Yes without a click.
  display["TAVRIN_ASSUME_YES"] = "1";
  Run r = run("/update/config.xml", display);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  for (auto& w : windows) {
    if (w.closes) {
      EXPECT_EQ(w.process.readLine(5s).value_or(""), "closed") << w.title << " " << w.windowClass;
      EXPECT_EQ(w.process.wait(5s).value_or(-1), 0);
    } else {
      EXPECT_TRUE(w.process.running()) << w.title;
    }
  }
  // The count of 3 includes the missing package. "dialog ended with 1" marks a normal end here;
  // Cancel gives 1 as well, and the close box gives 2.
  EXPECT_NE(log().find("downloading 3 packages"), std::string::npos) << log();
  EXPECT_NE(log().find("dialog ended with 1"), std::string::npos) << log();
  // The main package runs with /S and the extra one with no arguments.
  EXPECT_EQ(waitForFile(itemFolder("Tavrin_40/TavrinSetup.args")), "[/S]");
  EXPECT_EQ(waitForFile(itemFolder("Extra_2/extra.run.args")), "[]");
  EXPECT_TRUE(test::readFile(itemFolder("Tavrin_40/TavrinSetup")) == setup);
}

// Segments whose map byte says complete.
std::vector<size_t> completeSegments(const std::string& mapFile) {
  std::vector<size_t> out;
  std::string map = test::readFile(mapFile);
  // One byte per segment, in segment order. 0x80 marks a completed segment.
  for (size_t i = 0; i < map.size(); ++i)
    if (uint8_t(map[i]) == 0x80) out.push_back(i);
  return out;
}

// Killed in the middle of a slow download and started again, the updater
// ends with the whole file and never fetches a completed segment twice.
TEST_F(UpdaterStartTest, KilledDownloadResumesWithoutRefetchingCompletedSegments) {
  // 10 * SEG - 100 bytes make ten segments, the last one 100 bytes short. Each takes about two
  // seconds at 256 KiB per second.
  constexpr size_t SEG = 512 * 1024;
  std::string setup = packageScript(10 * SEG - 100, 3);
  server.put("/files/TavrinSetup", setup);
  putList(item("Tavrin", 41, "/slow/TavrinSetup", "/S"));
  auto env = environment("/update/config.xml", {{"TAVRIN_ASSUME_YES", "1"}});
  std::string folder = itemFolder("Tavrin_41/");

  std::vector<size_t> complete;
  {
    test::ChildProcess first;
    ASSERT_TRUE(first.start({UPDATER}, env));
    auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polls the map until three segments are complete, then kills the updater mid-download.
    while (complete.size() < 3 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      complete = completeSegments(folder + "TavrinSetup.zq.cfg");
    }
    first.kill();
    // Read again after the kill, since more segments may have completed in the meantime.
    complete = completeSegments(folder + "TavrinSetup.zq.cfg");
  }
  ASSERT_GE(complete.size(), 3u) << "the first run made no progress";
  // Fewer than ten, so the second run still has work left to do.
  ASSERT_LT(complete.size(), 10u);
  EXPECT_TRUE(fs::exists(folder + "TavrinSetup.zq.redic"));

  test::ChildProcess second;
  ASSERT_TRUE(second.start({UPDATER}, env));
  std::string output = second.readAll(30s);
  EXPECT_EQ(second.wait(5s).value_or(-1), 0) << output;
  EXPECT_TRUE(test::readFile(folder + "TavrinSetup") == setup);
  EXPECT_EQ(waitForFile(folder + "TavrinSetup.args"), "[/S]");
  // nginx's request log spans both runs, so exactly one request per segment completed in the first
  // run shows it was never fetched again.
  for (size_t i : complete) {
    // Ranges are SEG bytes long. The last one is open-ended: for segment 9 it is "bytes=4718592-".
    std::string range = std::to_string(i * SEG) + "-" + (i == 9 ? "" : std::to_string(i * SEG + SEG - 1));
    size_t requests = 0;
    for (auto& line : server.requestsFor("/slow/TavrinSetup"))
      if (line.find("\"bytes=" + range + "\"") != std::string::npos) ++requests;
    EXPECT_EQ(requests, 1u) << "segment " << i << " fetched again";
  }
}

// The close box ends the run at once and leaves the download for next time.
TEST_F(UpdaterStartTest, CloseBoxEndsTheRunAndKeepsTheDownloadForLater) {
  test::Xvfb x;
  ASSERT_TRUE(x.ok());
  // Twelve segments at 256 KiB per second keep the download running while the window is examined.
  std::string setup = packageScript(12 * 512 * 1024, 4);
  server.put("/files/TavrinSetup", setup);
  putList(item("Tavrin", 42, "/slow/TavrinSetup"));
  test::ChildProcess updater;
  ASSERT_TRUE(updater.start({UPDATER}, environment("/update/config.xml",
                                                    {{"TAVRIN_ASSUME_YES", "1"}, {"DISPLAY", x.display()}})));
  std::string folder = itemFolder("Tavrin_42/");
  X11Display display(x.display());
  ASSERT_TRUE(display.ok());
  std::vector<unsigned long> windows;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  // Waits for the dialog and for at least one completed segment.
  while ((windows.empty() || completeSegments(folder + "TavrinSetup.zq.cfg").empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    windows = display.findWindows("Tavrin", "TavrinUpdate");
  }
  ASSERT_FALSE(windows.empty()) << "no progress window";
  // What the user sees: the bar in its green along the bar's lower half, the
  // banner over a white page.
  int width = 0, height = 0, green = 0;
  std::vector<uint32_t> pixels;
  auto seeUntil = std::chrono::steady_clock::now() + 5s;
  while (green == 0 && std::chrono::steady_clock::now() < seeUntil) {
    std::this_thread::sleep_for(50ms);
    pixels = display.capture(windows.front(), width, height);
    green = 0;
    // Counts pixels of the bar's green along row height - 60. The height check keeps that row
    // inside a small capture.
    for (int x = 0; x < width && height > 70; ++x) green += pixels[size_t(height - 60) * width + x] == 0x40D743;
  }
  ASSERT_EQ(width, 498);
  ASSERT_EQ(height, 332);
  EXPECT_GT(green, 0) << "no progress shown";
  EXPECT_EQ(pixels[size_t(5) * width + 5], 0xFFFFFFu);
  // Column 249 is the middle of the 498-wide window.
  EXPECT_NE(pixels[size_t(45 + 92) * width + 249], 0xFFFFFFu) << "no banner";
  ASSERT_TRUE(display.closeWindow(windows.front()));
  // The window goes at once; the workers get a few seconds to finish a block.
  auto goneBy = std::chrono::steady_clock::now() + 2s;
  while (!display.findWindows("Tavrin", "TavrinUpdate").empty() && std::chrono::steady_clock::now() < goneBy)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(display.findWindows("Tavrin", "TavrinUpdate").empty());
  // The updater exits with 0 even though the download is unfinished.
  EXPECT_EQ(updater.wait(10s).value_or(-1), 0);
  EXPECT_NE(log().find("dialog ended with 2"), std::string::npos) << log();
  // The partial download, its segment map and .zq.redic stay for the next run, and the finished
  // file does not exist.
  EXPECT_TRUE(fs::exists(folder + "TavrinSetup.zq"));
  EXPECT_FALSE(completeSegments(folder + "TavrinSetup.zq.cfg").empty());
  EXPECT_TRUE(fs::exists(folder + "TavrinSetup.zq.redic"));
  EXPECT_FALSE(fs::exists(folder + "TavrinSetup"));
}

// A left click at a point of the screen, as a user's.
void clickAt(const std::string& displayName, int x, int y) {
  ::Display* d = XOpenDisplay(displayName.c_str());
  ASSERT_NE(d, nullptr);
  // Screen -1 means the current screen. The press and release make one click, and XSync sends them
  // before the display is closed.
  XTestFakeMotionEvent(d, -1, x, y, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XSync(d, False);
  XCloseDisplay(d);
}

// Cancel stops the downloads where they are: no package runs, and the next
// run picks the download up without fetching completed segments again.
TEST_F(UpdaterStartTest, CancelStopsTheDownloadsAndTheNextRunResumes) {
  constexpr size_t SEG = 512 * 1024;
  test::Xvfb x;
  ASSERT_TRUE(x.ok());
  // 12 * SEG divides evenly, so every segment's range has an end, unlike the open last range in
  // the kill test.
  std::string setup = packageScript(12 * SEG, 6);
  server.put("/files/TavrinSetup", setup);
  putList(item("Tavrin", 44, "/slow/TavrinSetup", "/S"));
  test::ChildProcess updater;
  ASSERT_TRUE(updater.start({UPDATER}, environment("/update/config.xml",
                                                    {{"TAVRIN_ASSUME_YES", "1"}, {"DISPLAY", x.display()}})));
  std::string folder = itemFolder("Tavrin_44/");
  X11Display display(x.display());
  ASSERT_TRUE(display.ok());
  std::vector<unsigned long> windows;
  std::vector<size_t> complete;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while ((windows.empty() || complete.empty()) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    windows = display.findWindows("Tavrin", "TavrinUpdate");
    complete = completeSegments(folder + "TavrinSetup.zq.cfg");
  }
  ASSERT_FALSE(windows.empty()) << "no progress window";
  ASSERT_FALSE(complete.empty()) << "no progress";
  X11Display::Geometry g;
  ASSERT_TRUE(display.geometry(windows.front(), g));
  // The Cancel button's middle, at the bottom right of the 498 x 332 dialog.
  clickAt(x.display(), g.x + 498 - 86 + 37, g.y + 332 - 32 + 11);
  EXPECT_EQ(updater.wait(10s).value_or(-1), 0);
  EXPECT_NE(log().find("cancelled by the user"), std::string::npos) << log();
  // Cancel ends the dialog with 1, just as a finished run does; the cancel line in the log tells
  // the two apart.
  EXPECT_NE(log().find("dialog ended with 1"), std::string::npos) << log();
  complete = completeSegments(folder + "TavrinSetup.zq.cfg");
  // Fewer than 12 complete, and neither the package nor its arguments file exists, so nothing ran.
  ASSERT_LT(complete.size(), 12u);
  EXPECT_FALSE(fs::exists(folder + "TavrinSetup"));
  EXPECT_FALSE(fs::exists(folder + "TavrinSetup.args"));

  // With no display, the second run downloads and installs without a window.
  Run again = run("/update/config.xml", {{"TAVRIN_ASSUME_YES", "1"}});
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(test::readFile(folder + "TavrinSetup") == setup);
  EXPECT_EQ(waitForFile(folder + "TavrinSetup.args"), "[/S]");
  for (size_t i : complete) {
    const std::string range = "\"bytes=" + std::to_string(i * SEG) + "-" + std::to_string(i * SEG + SEG - 1) + "\"";
    size_t requests = 0;
    for (auto& line : server.requestsFor("/slow/TavrinSetup")) requests += line.find(range) != std::string::npos;
    EXPECT_EQ(requests, 1u) << "segment " << i << " fetched again";
  }
}

// The percentages a run shows, package by package, from its log.
std::vector<std::vector<int>> progressByPackage(const std::string& log) {
  std::vector<std::vector<int>> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find("progress ");
    if (at == std::string::npos) continue;
    // A line holding "% of " opens a new package. Progress lines before the first such line are
    // ignored.
    if (line.find("% of ", at) != std::string::npos) out.emplace_back();
    if (out.empty()) continue;
    // 9 is the length of "progress ". atoi reads the number before the %, so "progress 42% of ..."
    // gives 42.
    out.back().push_back(std::atoi(line.c_str() + at + 9));
  }
  return out;
}

// The bar follows the bytes as they come, not only whole segments (here
// two of 512 KiB, which would be two steps of 50): small steps up to 100,
// and from 0 again for the next package. nginx lets a throttled answer out
// once a second, about 3 % here; a step may hold two of those when the
// machine is slow.
TEST_F(UpdaterStartTest, ProgressRisesWithTheBytesInSmallSteps) {
  // The first package is two 512 KiB segments on the 16 KiB per second location. The second is
  // small and unthrottled.
  std::string first = packageScript(2 * 512 * 1024, 7), second = packageScript(3000, 8);
  server.put("/files/first.run", first);
  server.put("/files/second.run", second);
  putList(item("Tavrin", 45, "/crawl/first.run") + item("Extra", 3, "/files/second.run"));
  Run r = run("/update/config.xml", {{"TAVRIN_ASSUME_YES", "1"}});
  EXPECT_EQ(r.status, 0) << r.output;
  auto packages = progressByPackage(log());
  ASSERT_EQ(packages.size(), 2u) << log();
  const std::vector<int>& steps = packages[0];
  // At least 12 steps, each higher than the one before by at most 7.
  ASSERT_GE(steps.size(), 12u) << log();
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_GT(steps[i], steps[i - 1]) << log();
    EXPECT_LE(steps[i] - steps[i - 1], 7) << log();
  }
  for (const auto& package : packages) {
    // Each package starts at 0 and ends at 100.
    EXPECT_EQ(package.front(), 0) << log();
    EXPECT_EQ(package.back(), 100) << log();
  }
}

// A package that fails its checksum is kept but never run; the user is told.
TEST_F(UpdaterStartTest, ChecksumMismatchRefusesToRunThePackage) {
  std::string setup = packageScript(2000, 5);
  server.put("/files/TavrinSetup", setup);
  // The listed crc is the true checksum plus one, as a signed value, so it does not match.
  putList(item("Tavrin", 43, "/files/TavrinSetup", "/S", int32_t(checksum(setup) + 1)));
  Run r = run("/update/config.xml", {{"TAVRIN_ASSUME_YES", "1"}});
  std::string path = itemFolder("Tavrin_43/TavrinSetup");
  EXPECT_EQ(r.status, 0);
  // The refusal is reported on the output, with the package's path.
  EXPECT_EQ(r.output, "Tavrin: " + path + " is damaged (its checksum does not match) and was not installed.\n");
  EXPECT_TRUE(test::readFile(path) == setup);
  // Time for a wrongly started package to have written its arguments.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(path + ".args"));
}

}  // namespace
}  // namespace tavrin
