/*
 * Tests KeyMapFile, which loads JSON text with load, turns it into a GameKeyMap with readGame,
 * takes changes back with writeGame and writes them with save; it also tests the helpers
 * findLayout and keyName. Each test writes text into a temporary folder, loads and reads it, then
 * checks the layouts and key records or the text that a save leaves. Reading is strict: a wrong
 * type or an unusable value rejects the whole file, while missing members take defaults and
 * unknown kinds are dropped. Saving writes a fixed form, and a failed save keeps the old file.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "client/keymap/KeyMapFile.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using tavrin::test::readFile;
using tavrin::test::TempDir;
using tavrin::test::writeFile;

namespace {

// Portrait 1280 and landscape 720 layouts of one game.
const char* TWO_LAYOUTS = R"({
  "GameName": "Racer",
  "KeyMapItems": [
    {"Resolution": 1280, "Direction": 1, "Keys": [
      {"VirtualKeyType": 0, "ScanCode": 44, "Alias": "Jump", "PosX": 620, "PosY": 1100},
      {"VirtualKeyType": 4, "ScanCode": 26, "Alias": "", "PosX": 150, "PosY": 1000,
       "UpCode": 26, "DownCode": 22, "LeftCode": 4, "RightCode": 7}]},
    {"Resolution": 720, "Direction": 0, "Keys": [
      {"VirtualKeyType": 6, "ScanCode": 1030, "PosX": 300, "PosY": 500, "Radius": 150, "Which": 1},
      {"VirtualKeyType": 1, "ScanCode": 514, "SrcX": 640, "SrcY": 360, "SrcR": 100,
       "DstX": 1000, "DstY": 500, "DstR": 150, "Unknown": 9}]}
  ]
})";

// readGame runs only if load succeeded, so false means the write, the load or the read failed. The
// same map.json is rewritten on each call, so one TempDir can serve many cases.
bool loadText(TempDir& dir, const std::string& text, KeyMapFile& file, GameKeyMap& game) {
  std::string path = dir.file("map.json");
  if (!writeFile(path, text)) return false;
  return file.load(path) && file.readGame(game);
}

}  // namespace

TEST(KeyMapFile, ReadsLayoutsAndPicksTheOneForTheView) {
  TempDir dir;
  KeyMapFile file;
  GameKeyMap game;
  ASSERT_TRUE(loadText(dir, TWO_LAYOUTS, file, game));
  EXPECT_EQ(game.gameName, "Racer");
  ASSERT_EQ(game.layouts.size(), 2u);

  // The cases fit Resolution being compared with the view's height and Direction 1 matching a view
  // at least as tall as it is wide. So 720×1280 finds the 1280 layout and 1280×720 the 720 one.
  const KeyMapLayout* portrait = findLayout(game, 720, 1280);
  ASSERT_EQ(portrait, &game.layouts[0]);
  ASSERT_EQ(portrait->keys.size(), 2u);
  // VirtualKeyType 4 is a cross key. Its four direction codes come from UpCode, DownCode, LeftCode
  // and RightCode.
  const KeyRecord& cross = *portrait->keys[1];
  EXPECT_EQ(cross.kind, KIND_CROSS_KEY);
  EXPECT_EQ((std::array{cross.x, cross.y, cross.upCode(), cross.downCode(), cross.leftCode(), cross.rightCode()}),
            (std::array{150, 1000, 26, 22, 4, 7}));

  // After a rotation the same file serves the landscape view.
  const KeyMapLayout* landscape = findLayout(game, 1280, 720);
  ASSERT_EQ(landscape, &game.layouts[1]);
  const KeyRecord& joy = *landscape->keys[0];
  // The VirtualKeyType 6 key keeps ScanCode 1030, Radius and Which, and its absent Alias reads as
  // empty.
  EXPECT_EQ((std::array{joy.code, joy.x, joy.y, joy.radius(), joy.which()}), (std::array{1030, 300, 500, 150, 1}));
  EXPECT_EQ(joy.alias, "");
  // For VirtualKeyType 1, x and y come from DstX and DstY rather than PosX and PosY, and the
  // unrecognised member Unknown is ignored, not rejected.
  const KeyRecord& stick = *landscape->keys[1];
  EXPECT_EQ((std::array{stick.x, stick.y, stick.srcX(), stick.srcY(), stick.srcR(), stick.dstR()}),
            (std::array{1000, 500, 640, 360, 100, 150}));

  // No layout has Resolution 1200, so nothing is found. A square 1280×1280 view takes the
  // Direction 1 layout.
  EXPECT_EQ(findLayout(game, 720, 1200), nullptr);   // no layout for this height
  EXPECT_EQ(findLayout(game, 1280, 1280), &game.layouts[0]);  // a square view is portrait
}

TEST(KeyMapFile, MissingMembersTakeDefaultsAndUnknownKindsDisappearOnSave) {
  TempDir dir;
  KeyMapFile file;
  GameKeyMap game;
  // The first key has no VirtualKeyType or ScanCode, the second has type 7, and the third is a
  // joystick with only a code.
  ASSERT_TRUE(loadText(dir, R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [
      {"PosX": 10, "PosY": 20},
      {"VirtualKeyType": 7, "ScanCode": 5, "PosX": 1, "PosY": 2},
      {"VirtualKeyType": 6, "ScanCode": 1024}]}]})",
                       file, game));
  EXPECT_EQ(game.gameName, "");
  const auto& keys = game.layouts[0].keys;
  // The type-7 key is dropped, leaving two records. The first defaults to a key button with
  // KEY_CODE_NONE, and the joystick's absent position, Radius and Which read as zero.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0]->kind, KIND_KEY_BUTTON);
  EXPECT_EQ(keys[0]->code, KEY_CODE_NONE);
  EXPECT_EQ(keyName(keys[0]->code), "None");
  EXPECT_EQ((std::array{keys[1]->x, keys[1]->y, keys[1]->radius(), keys[1]->which()}), (std::array{0, 0, 0, 0}));

  file.writeGame(game);
  ASSERT_TRUE(file.save());
  KeyMapFile again;
  GameKeyMap reread;
  ASSERT_TRUE(again.load(file.path()) && again.readGame(reread));
  ASSERT_EQ(reread.layouts[0].keys.size(), 2u);
  EXPECT_EQ(reread.layouts[0].keys[1]->kind, KIND_JOY_STICK);
  // The writer puts " : " between name and value, so this search shows that type 7 was not written
  // back.
  EXPECT_EQ(readFile(file.path()).find("\"VirtualKeyType\" : 7"), std::string::npos);
}

TEST(KeyMapFile, KeyNames) {
  const std::pair<int32_t, std::string> cases[] = {
      {4, "A"},        {44, "Space"},   {0, ""},   {-1, ""},    {512, ""},       {513, "None"},
      {514, "LMouse"}, {515, ""},       {516, ""}, {1023, ""},  {1024, "Joy1024"}, {1031, "Joy1031"},
  };
  // Only known codes get a name. Codes 1024 and 1031 give Joy plus the number, 513 gives None and
  // 514 gives LMouse, while 0, -1, 512, 515, 516 and 1023 give an empty string.
  for (const auto& [code, name] : cases) EXPECT_EQ(keyName(code), name) << code;
}

// A value of a type the format does not give it rejects the whole file,
// without an exception escaping from the JSON library.
TEST(KeyMapFile, WrongTypesAndShapesAreParseErrors) {
  // Besides mistyped members, these cases reject a top-level array, an empty or null KeyMapItems,
  // a document without KeyMapItems, and a PosX that is boolean, fractional or too large for 32
  // bits, such as 4294967296.
  const char* cases[] = {
      R"([1, 2])",
      R"({"KeyMapItems": {"Resolution": 1280}})",
      R"({"KeyMapItems": []})",
      R"({"KeyMapItems": null})",
      R"({"GameName": "x"})",
      R"({"GameName": 5, "KeyMapItems": [{"Resolution": 1280, "Direction": 1}]})",
      R"({"KeyMapItems": ["layout"]})",
      R"({"KeyMapItems": [{"Resolution": "1280", "Direction": 1}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": {"PosX": 1}}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [5]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"ScanCode": "44"}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": "0"}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"Alias": 3}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"PosX": true}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"PosX": 1.5}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"PosX": 4294967296}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"PosX": [1]}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": 4, "UpCode": {}}]}]})",
      // Values no item can work with.
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": 6, "Which": 2}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": 6, "Which": -1}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": 1, "SrcR": 0}]}]})",
      R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": 1}]}]})",
  };
  TempDir dir;
  for (const char* text : cases) {
    KeyMapFile file;
    GameKeyMap game;
    bool read = true;
    // read starts true, so a call that threw would also fail the check below.
    EXPECT_NO_THROW(read = loadText(dir, text, file, game)) << text;
    EXPECT_FALSE(read) << text;
    // A rejected file leaves no layout in game, so no part of a bad file is kept. The last four
    // cases show that Which 2 and -1 are refused, as is a type-1 key with SrcR 0 or with no
    // members.
    EXPECT_TRUE(game.layouts.empty()) << text;
  }
}

TEST(KeyMapFile, TextThatIsNotJsonFailsToLoad) {
  TempDir dir;
  KeyMapFile file;
  // 100000 open brackets nest far deeper than any map. load must fail without throwing, just like
  // the unfinished object and the empty text.
  std::string deep(100000, '[');
  for (const std::string& text : {std::string("{\"KeyMapItems\": [}"), std::string(""), deep}) {
    ASSERT_TRUE(writeFile(dir.file("bad.json"), text));
    bool loaded = true;
    EXPECT_NO_THROW(loaded = file.load(dir.file("bad.json")));
    EXPECT_FALSE(loaded);
  }
}

TEST(KeyMapFile, ByteFFEndsTheText) {
  TempDir dir;
  KeyMapFile file;
  GameKeyMap game;
  std::string text = R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": null}]})";
  // Nothing from the 0xFF byte on is parsed, so the garbage after it does not reject the file. A
  // null Keys reads as a layout with no keys.
  ASSERT_TRUE(loadText(dir, text + "\xff" + "garbage {", file, game));
  ASSERT_EQ(game.layouts.size(), 1u);
  EXPECT_TRUE(game.layouts[0].keys.empty());
}

TEST(KeyMapFile, PathsThatCannotBeOpenedForWritingFail) {
  TempDir dir;
  KeyMapFile file;
  // A missing file and a directory both fail to load.
  EXPECT_FALSE(file.load(dir.file("missing.json")));
  ASSERT_EQ(mkdir(dir.file("folder.json").c_str(), 0755), 0);
  EXPECT_FALSE(file.load(dir.file("folder.json")));

  // Loaded, then the file is replaced by a directory: the save fails and the
  // directory is left alone.
  GameKeyMap game;
  ASSERT_TRUE(loadText(dir, TWO_LAYOUTS, file, game));
  // The loaded file is replaced by a directory of the same name. save must then fail and leave
  // that directory in place.
  ASSERT_EQ(unlink(file.path().c_str()), 0);
  ASSERT_EQ(mkdir(file.path().c_str(), 0755), 0);
  file.writeGame(game);
  EXPECT_FALSE(file.save());
  struct stat st;
  ASSERT_EQ(stat(file.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// The writer's own form, tab-indented with members in the writer's order,
// survives a read and a write unchanged.
TEST(KeyMapFile, WritersFormIsWrittenBackByteIdentical) {
  // Tabs indent, " : " separates name and value, members appear in alphabetical order, each array
  // starts on the line after its name, a null Keys stays null and the text ends with a newline.
  // Text in this form must come back byte for byte.
  const std::string text =
      "{\n"
      "\t\"GameName\" : \"\\u8d5b\\u8f66\",\n"  // the writer escapes non-ASCII text
      "\t\"KeyMapItems\" : \n"
      "\t[\n"
      "\t\t{\n"
      "\t\t\t\"Direction\" : 1,\n"
      "\t\t\t\"Keys\" : \n"
      "\t\t\t[\n"
      "\t\t\t\t{\n"
      "\t\t\t\t\t\"Alias\" : \"\",\n"
      "\t\t\t\t\t\"DownCode\" : 22,\n"
      "\t\t\t\t\t\"LeftCode\" : 4,\n"
      "\t\t\t\t\t\"PosX\" : 150,\n"
      "\t\t\t\t\t\"PosY\" : 1000,\n"
      "\t\t\t\t\t\"RightCode\" : 7,\n"
      "\t\t\t\t\t\"ScanCode\" : 26,\n"
      "\t\t\t\t\t\"UpCode\" : 26,\n"
      "\t\t\t\t\t\"VirtualKeyType\" : 4\n"
      "\t\t\t\t}\n"
      "\t\t\t],\n"
      "\t\t\t\"Resolution\" : 1280\n"
      "\t\t},\n"
      "\t\t{\n"
      "\t\t\t\"Direction\" : 0,\n"
      "\t\t\t\"Keys\" : null,\n"
      "\t\t\t\"Resolution\" : 720\n"
      "\t\t}\n"
      "\t]\n"
      "}\n";
  TempDir dir;
  KeyMapFile file;
  GameKeyMap game;
  ASSERT_TRUE(loadText(dir, text, file, game));
  EXPECT_EQ(game.gameName, "赛车");
  file.writeGame(game);
  ASSERT_TRUE(file.save());
  EXPECT_EQ(readFile(file.path()), text);
}

// A save that cannot finish (here the file-size limit, as a full disk would)
// leaves the old map whole and no temporary file behind.
TEST(KeyMapFile, FailedSaveKeepsTheOldFile) {
  TempDir dir;
  KeyMapFile file;
  GameKeyMap game;
  ASSERT_TRUE(loadText(dir, TWO_LAYOUTS, file, game));
  // A 64 KiB name makes the new text larger than the 4096-byte limit set in the child.
  game.gameName = std::string(64 * 1024, 'x');
  file.writeGame(game);
  // The save runs in a child, so the size limit never applies to the test process. writeGame came
  // before fork, so the child saves the changed game.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With SIGXFSZ ignored, writing past RLIMIT_FSIZE makes the write fail instead of killing the
    // child, so save must notice the error and return false. _exit skips the exit handlers, and
    // the exit status is 0 only when save failed.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(file.save() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save reported success";
  // The old text is still whole, and the folder holds one entry, so the failed save left no
  // temporary file behind.
  EXPECT_EQ(readFile(file.path()), TWO_LAYOUTS);
  size_t entries = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path())) entries += !entry.path().empty();
  EXPECT_EQ(entries, 1u);

  // Without the limit it lands, and reads back.
  ASSERT_TRUE(file.save());
  KeyMapFile again;
  GameKeyMap back;
  ASSERT_TRUE(again.load(file.path()));
  ASSERT_TRUE(again.readGame(back));
  EXPECT_EQ(back.gameName, game.gameName);
}
