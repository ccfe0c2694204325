#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "updater/tests/NginxServer.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string UPDATER = std::string(TAVRIN_BIN_DIR) + "/TavrinUpdate";
const std::string STAND_IN = std::string(TAVRIN_TEST_BIN_DIR) + "/updater_stand_in_window";

std::string listWith(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<downloadlist>\n" + items + "</downloadlist>\n";
}

// TavrinUpdate against nginx, with a private home: downloads, registry and
// log under one temporary folder, and a client of version 1.10.0.36.
class UpdaterStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    clientDir = home.file("client");
    fs::create_directories(clientDir);
    fs::create_directories(home.file("config/Tavrin"));
    fs::create_directories(home.file("log"));
    test::writeFile(clientDir + "/TavrinMirrorClient", "\x7f" "ELF..TAVRIN-FILE-VERSION:1.10.0.36..");
    setRegistry(true);
  }

  void setRegistry(bool present) {
    std::string file = home.file("config/Tavrin/registry.ini");
    if (present) test::writeFile(file, "[Software\\Tavrin]\r\nPath=" + clientDir + "\r\n");
    else fs::remove(file);
  }

  struct Run {
    int status = -1;
    std::string output;
  };

  Run run(const std::string& listPath, std::map<std::string, std::string> env = {}) {
    std::map<std::string, std::string> all = {
        {"HOME", home.path()},
        {"XDG_DATA_HOME", home.file("data")},
        {"XDG_CONFIG_HOME", home.file("config")},
        {"TAVRIN_LOG_DIR", home.file("log")},
        {"TAVRIN_UPDATE_URL", listPath.empty() ? "" : server.url(listPath)},
        {"DISPLAY", ""},
        {"TAVRIN_ASSUME_YES", ""},
    };
    for (auto& [k, v] : env) all[k] = v;
    test::ChildProcess updater;
    Run r;
    if (!updater.start({UPDATER}, all)) return r;
    r.output = updater.readAll(20s);
    r.status = updater.wait(5s).value_or(-1);
    return r;
  }

  std::string log() const { return test::readFile(home.file("log/TavrinUpdate.log")); }
  std::string localList() const { return home.file("data/Tavrin/downloads/config.xml"); }

  test::NginxServer server;
  test::TempDir home;
  std::string clientDir;
};

const char PROMPT[] = "TavrinUpdate: 发现新版本，是否更新";

TEST_F(UpdaterStartTest, NoAddressOrNoListEndsQuietly) {
  Run unset = run("");
  EXPECT_EQ(unset.status, 0);
  EXPECT_EQ(unset.output, "");
  EXPECT_FALSE(fs::exists(home.file("data")));

  Run missing = run("/update/missing.xml");
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.output, "");
  EXPECT_FALSE(fs::exists(localList()));
}

TEST_F(UpdaterStartTest, UnreadableListShowsItsMessage) {
  server.put("/update/config.xml", "<list><item name=\"Tavrin\" version=\"99\"/></list>");
  Run r = run("/update/config.xml");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "Tavrin: 解析下载列表失败，请重新运行本程序\n");
  EXPECT_TRUE(fs::exists(localList()));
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
  Window windows[] = {{"Tavrin", "SDL_app", true, {}},
                      {"Tavrin", "Chrome_WidgetWin_1", true, {}},
                      {"Other", "SDL_app", false, {}}};
  for (auto& w : windows) {
    ASSERT_TRUE(w.process.start({STAND_IN, w.title, w.windowClass}, display));
    ASSERT_EQ(w.process.readLine(10s).value_or(""), "ready") << w.windowClass;
  }
  server.put("/update/config.xml", listWith("<item name=\"Tavrin\" version=\"40\" url=\"http://h/a\"/>\n"));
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
  EXPECT_NE(log().find("downloading 1 packages"), std::string::npos) << log();
}

}  // namespace
}  // namespace tavrin
