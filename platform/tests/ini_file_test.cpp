#include <gtest/gtest.h>

#include <fstream>

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using namespace tavrin::test;

namespace {

std::string writeFile(const TempDir& dir, const std::string& name, const std::string& content) {
  std::string path = dir.path() + "/" + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

}  // namespace

TEST(IniFile, ReadsIntegersByTheProfileRules) {
  TempDir dir;
  std::string file = writeFile(dir,
      "a.ini",
      "\xEF\xBB\xBF; comment line\r\n"
      "Orphan=5\r\n"
      "[Video]\r\n"
      "DefaultVideoWidth=720\r\n"
      "  height  =  1280px \r\n"
      "Neg=-42\r\n"
      "Plus=+7\r\n"
      "Junk=abc\r\n"
      "Empty=\r\n"
      "NoEquals\r\n"
      "Huge=99999999999\r\n"
      "Quoted=\"15\"\r\n"
      "Dup=1\r\n"
      "Dup=2\r\n"
      "[ other ]\n"
      "Width=3\n"
      "[VIDEO]\n"
      "Late=9\n");
  struct Case { const char* section; const char* key; int expected; } cases[] = {
      {"Video", "DefaultVideoWidth", 720},
      {"video", "defaultvideowidth", 720},  // section and key ignore case
      {"Video", "Height", 1280},            // blanks around key and value, digits up to the first other char
      {"Video", "Neg", -42},
      {"Video", "Plus", 7},
      {"Video", "Junk", 0},                 // present but unparsable
      {"Video", "Empty", -1},               // present and empty: the default
      {"Video", "NoEquals", -1},
      {"Video", "Huge", 2147483647},
      {"Video", "Quoted", 15},
      {"Video", "Dup", 1},                  // first key wins
      {"Video", "Late", -1},                // a repeated section is not read
      {"Video", "Width", -1},
      {"Other", "Width", 3},                // blanks inside the brackets
      {"", "Orphan", -1},                   // lines before any section belong to none
      {"Missing", "Width", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(iniReadInt(file, c.section, c.key, -1), c.expected) << c.section << "/" << c.key;
  EXPECT_EQ(iniReadInt(dir.path() + "/none.ini", "Video", "DefaultVideoWidth", -7), -7);
}

TEST(IniFile, ReadsShortStrings) {
  TempDir dir;
  std::string longAscii(300, 'a');
  // 259 ASCII bytes then a 3-byte character: the cut at 260 would split it.
  std::string split = std::string(259, 'b') + "\xE4\xBD\xA0" + "tail";
  std::string exact = std::string(258, 'c') + "\xC3\xA9" + "x";  // a 2-byte character ends at byte 260
  std::string file = writeFile(dir, "r.ini",
      "[Software\\Tavrin]\n"
      "Path = /opt/tavrin/bin \n"
      "Quoted=\" spaced \"\n"
      "Long=" + longAscii + "\n"
      "Split=" + split + "\n"
      "Exact=" + exact + "\n");
  struct Case { const char* key; std::string expected; } cases[] = {
      {"path", "/opt/tavrin/bin"},
      {"Quoted", " spaced "},
      {"Long", std::string(260, 'a')},
      {"Split", std::string(259, 'b')},
      {"Exact", std::string(258, 'c') + "\xC3\xA9"},
      {"Missing", "dflt"},
  };
  for (const auto& c : cases) EXPECT_EQ(iniReadString(file, "SOFTWARE\\tavrin", c.key, "dflt"), c.expected) << c.key;
  EXPECT_EQ(iniReadString(dir.path() + "/none.ini", "Software\\Tavrin", "Path"), "");
}
