// Every text the programs show, in English and in the zh_CN catalog, read
// through gettext the way the programs read it: a fresh process per
// environment, since gettext settles the language once per process.
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/Text.h"

namespace {

struct Text {
  const char* english;
  const char* chinese;  // the system's own words, byte for byte
};

const Text TEXTS[] = {
    // Client.
    {"Edit game keys", "设置游戏键位"},
    {"Clear game keys (click twice)", "清空游戏键位（点击两次）"},
    {"Click the trash again within 3 s to clear all game keys", "3 秒内再次点击垃圾桶，清空所有游戏键位"},
    {"Open the game first.", "请您先打开游戏"},
    {"The video connection was lost.", "视频连接已断开"},
    {"The phone was disconnected. Waiting for it to come back...", "手机连接已断开，正在等待手机重新连接…"},
    {"Choose a key-map file", "请选择游戏配置文件"},
    {"Open", "打开"},
    {"Cancel", "取消"},
    // Message boxes.
    {"OK", "确定"},
    {"&Yes", "是(&Y)"},
    {"&No", "否(&N)"},
    // Updater.
    {"The update list could not be read. Please run the updater again.", "解析下载列表失败，请重新运行本程序"},
    {"Download complete", "下载完成"},
    {"%s is damaged (its checksum does not match) and was not installed.", "%s CRC校验未通过，拒绝安装"},
    {"The download has not moved for a minute. Keep downloading?", "当前网络环境不佳，是否继续下载"},
    {"A newer version of Tavrin is available. Update now?", "发现新版本，是否更新"},
    {"Waiting to start the download", "任务队列等待中"},
    {"Downloading the installation files", "正在下载安装文件"},
    {"Downloading %s, please wait", "正在下载%s，请稍候"},
    {", %d%% downloaded...", "，已下载%d%%..."},
    {"&Cancel", "取消(&C)"},
    {"Phone mirroring · keys & mouse", "手机投屏 · 键鼠操控"},
    {"Updating to the latest version", "正在为您升级到最新版本"},
    // Crash dump writer.
    {"Tavrin crashed", "Crash"},
    {"Tavrin crashed. A crash report was saved to {path}; please attach it when you report the problem.",
     "发生Crash，请将TavrinDump.dmp提交vornet群"},
    // Launcher.
    {"This phone's Android version is not supported yet.", "Sorry, do not support you android version yet."},
};

using Env = std::vector<std::pair<const char*, const char*>>;

// Runs check in a child with only the given locale variables set; the
// child's output names each text that came out wrong.
std::string inChild(const Env& env, bool chinese) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    for (const auto& [name, value] : env) setenv(name, value, 1);
    tavrin::initTexts(TAVRIN_BIN_DIR "/locale");
    std::string wrong;
    for (const Text& t : TEXTS) {
      const std::string got = tavrin::tr(t.english);
      if (got != (chinese ? t.chinese : t.english)) wrong += std::string(t.english) + " -> " + got + "\n";
    }
    if (write(pipeFds[1], wrong.data(), wrong.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipeFds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "child failed\n";
  return out;
}

TEST(Catalog, EveryTextInBothLanguages) {
  struct Case {
    const char* what;
    Env env;
    bool chinese;
  };
  const Case cases[] = {
      {"no locale set", {}, false},
      {"C", {{"LANG", "C"}}, false},
      {"English", {{"LANG", "C.UTF-8"}}, false},
      {"Chinese through LC_ALL", {{"LC_ALL", "zh_CN.UTF-8"}, {"LANG", "C"}}, true},
      {"Chinese through LANG", {{"LANG", "zh_CN.UTF-8"}}, true},
      {"Chinese first in LANGUAGE", {{"LANG", "C.UTF-8"}, {"LANGUAGE", "zh_CN:en"}}, true},
      // Any Chinese locale, even one this system never generated.
      {"another Chinese locale", {{"LANG", "zh_TW.UTF-8"}}, true},
      {"LANGUAGE under the C locale", {{"LANG", "C"}, {"LANGUAGE", "zh_CN"}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(inChild(c.env, c.chinese), "") << c.what;
}

// The shipped font draws every character of both columns; a missing one
// would come out as the font's empty box.
TEST(Catalog, TheShippedFontHasEveryCharacter) {
  ASSERT_EQ(TTF_Init(), 0);
  TTF_Font* font = TTF_OpenFont(TAVRIN_BIN_DIR "/Data/font.ttf", 14);
  ASSERT_NE(font, nullptr);
  for (const Text& t : TEXTS) {
    for (const char* s : {t.english, t.chinese}) {
      const std::string text(s);
      for (size_t i = 0; i < text.size();) {
        // One UTF-8 sequence.
        unsigned char c = static_cast<unsigned char>(text[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        Uint32 code = n == 1 ? c : c & (0x7F >> n);
        for (int k = 1; k < n && i + size_t(k) < text.size(); ++k) code = code << 6 | (text[i + size_t(k)] & 0x3F);
        EXPECT_TRUE(TTF_GlyphIsProvided32(font, code)) << std::hex << code << " in " << s;
        i += size_t(n);
      }
    }
  }
  TTF_CloseFont(font);
  TTF_Quit();
}

TEST(Catalog, PlaceholdersTakeTheirValue) {
  EXPECT_EQ(tavrin::tr("saved to {path}; see {path}", "path", "/tmp/a{path}"), "saved to /tmp/a{path}; see /tmp/a{path}");
}

}  // namespace
