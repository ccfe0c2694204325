/*
 * Tests KeyMapLoader end to end: each test writes or picks a key-map JSON file, loads it for a
 * view size into an ItemTable, then checks the built items and the recorded notices, often saving
 * and rereading the file too. The LoaderTest fixture connects the loader to a TouchRig and a
 * notice recorder, and gives items a software renderer that draws onto a small surface. Saving
 * works from the document kept by the last load, so each save here follows a load by the same
 * loader. Reading back uses a fresh KeyMapFile, so the checks see what reached the disk rather
 * than the loader's memory.
 */
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <tuple>

#include "client/keymap/ButtonItems.h"
#include "client/keymap/KeyMapLoader.h"
#include "client/keymap/StickItems.h"
#include "client/keymap/tests/ItemTestRig.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using tavrin::test::readFile;
using tavrin::test::TempDir;
using tavrin::test::writeFile;
using Calls = std::vector<std::string>;

namespace {

// Finds the fixture through TAVRIN_SOURCE_DIR, so the tests do not depend on the working
// directory.
std::string fixture(const std::string& name) {
  return readFile(std::string(TAVRIN_SOURCE_DIR) + "/client/keymap/tests/fixtures/" + name);
}

// Defaulted equality lets a whole vector of notices be compared in one EXPECT_EQ.
struct Notice {
  std::string text;
  uint32_t ms;
  bool sticky;
  bool operator==(const Notice&) const = default;
};

// Members are built in declaration order, so the notices and the rig exist before the loader that
// captures this and takes &rig.touch; the table, declared after the loader, is destroyed before
// it.
struct LoaderTest : ::testing::Test {
  TempDir dir;
  std::vector<Notice> notices;
  test::TouchRig rig;
  KeyMapLoader loader{&rig.touch, [this](const char* text, uint32_t ms, bool sticky) {
                        notices.push_back({text, ms, sticky});
                      }};
  ItemTable table;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;

  void SetUp() override {
    test::itemDataHome();
    surface = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
  }
  void TearDown() override {
    table.clear();  // the items' textures go before their renderer
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  bool load(const std::string& text, int32_t w, int32_t h) {
    std::string path = dir.file("game.json");
    // The && skips the load when writing fails; every call overwrites the same game.json, so one
    // test can load several texts in turn.
    return writeFile(path, text) && loader.load(path, renderer, w, h, table);
  }
  // Codes in the table's iteration order; the tests expect the order of the key records in the
  // file.
  std::vector<int32_t> codes() const {
    std::vector<int32_t> out;
    for (const auto& entry : table) out.push_back(entry.code);
    return out;
  }
  template <typename T>
  T* item(int32_t code) const {
    return dynamic_cast<T*>(table.find(code).get());
  }
  // EXPECT_TRUE rather than ASSERT_TRUE, because a fatal gtest assertion needs a function
  // returning void.
  GameKeyMap reread() const {
    KeyMapFile file;
    GameKeyMap game;
    EXPECT_TRUE(file.load(loader.file().path()) && file.readGame(game));
    return game;
  }
};

// Packs kind, code, alias, position and numbers so records compare field by field and print on
// failure; other KeyRecord fields are not compared.
auto recordTuple(const KeyRecord& r) { return std::tuple(r.kind, r.code, r.alias, r.x, r.y, r.numbers); }

}  // namespace

TEST_F(LoaderTest, PortraitViewGetsThePortraitLayoutsItems) {
  ASSERT_TRUE(load(fixture("two_layouts.json"), 720, 1280));
  // Only the layout chosen for the view is built; the landscape test below gets entirely different
  // codes from the same file.
  EXPECT_EQ(codes(), (std::vector<int32_t>{44, 26}));
  auto* jump = item<KeyButton>(44);
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->code(), 44);
  EXPECT_EQ(jump->labelText(), "Jump");
  EXPECT_EQ(jump->rect(), (Rect{570, 1050, 100, 100}));  // itemSize = trunc(720 / 7.2)
  auto* cross = item<CrossKey>(26);
  ASSERT_NE(cross, nullptr);
  EXPECT_EQ(cross->labelText(), "W");  // empty alias: the key's name
  EXPECT_EQ((std::array{cross->upCode(), cross->downCode(), cross->leftCode(), cross->rightCode()}),
            (std::array{26, 22, 4, 7}));
  EXPECT_TRUE(jump->hasBackground() && cross->hasBackground());
  EXPECT_TRUE(notices.empty());
}

TEST_F(LoaderTest, RotatedViewGetsTheLandscapeLayoutsItems) {
  ASSERT_TRUE(load(fixture("two_layouts.json"), 1280, 720));
  EXPECT_EQ(codes(), (std::vector<int32_t>{1030, 514}));
  auto* joy = item<JoyStick>(1030);
  ASSERT_NE(joy, nullptr);
  EXPECT_EQ((std::array{joy->x(), joy->y(), joy->radius(), joy->which()}), (std::array{300, 500, 150, 1}));
  EXPECT_EQ(joy->labelText(), "Joy1030");
  auto* stick = item<MouseStick>(514);
  ASSERT_NE(stick, nullptr);
  EXPECT_EQ((std::array{stick->x(), stick->y(), stick->srcX(), stick->srcY(), stick->srcR(), stick->dstR()}),
            (std::array{1000, 500, 640, 360, 100, 150}));
  EXPECT_EQ(stick->labelText(), "LMouse");
}

TEST_F(LoaderTest, NoLayoutForTheViewShowsTheNoticeAndBuildsNothing) {
  // 720x1200 is portrait like the passing test yet matches no layout, so the size must match, not
  // only the orientation; only this failure raises a notice, sticky for 3000 ms.
  EXPECT_FALSE(load(fixture("two_layouts.json"), 720, 1200));
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(notices, (std::vector<Notice>{{NO_LAYOUT_NOTICE, 3000, true}}));

  // Files that cannot be read fail silently: the notice would be false.
  notices.clear();
  // A joystick record with Which 2 fails the whole load, as do malformed JSON and a missing file,
  // and none adds a notice.
  EXPECT_FALSE(load(R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [{"VirtualKeyType": 6, "Which": 2}]}]})",
                    720, 1280));
  EXPECT_FALSE(load("{", 720, 1280));
  // A null renderer is accepted, as the later successful loads with nullptr show.
  EXPECT_FALSE(loader.load(dir.file("absent.json"), nullptr, 720, 1280, table));
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(table.empty());

  // A matching layout without keys loads and builds nothing.
  EXPECT_TRUE(load(R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": null}]})", 720, 1280));
  EXPECT_TRUE(table.empty());
}

TEST_F(LoaderTest, UnnamedButtonsAreLabelledAndSavedWithTheKeyName) {
  ASSERT_TRUE(load(R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [
      {"ScanCode": 4, "Alias": "", "PosX": 100, "PosY": 100},
      {"ScanCode": 515, "PosX": 200, "PosY": 100},
      {"PosX": 300, "PosY": 100}]}]})",
                   720, 1280));
  // The record without a ScanCode gets code 513 and the label None.
  EXPECT_EQ(codes(), (std::vector<int32_t>{4, 515, 513}));
  EXPECT_EQ(item<KeyButton>(4)->labelText(), "A");
  EXPECT_EQ(item<KeyButton>(515)->labelText(), "");  // the right button has no name
  EXPECT_EQ(item<KeyButton>(513)->labelText(), "None");

  // Save writes each button's label as its alias, so code 4 is stored as A while 515 keeps an
  // empty alias.
  ASSERT_TRUE(loader.save(table));
  GameKeyMap game = reread();
  const auto& keys = game.layouts[0].keys;
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(recordTuple(*keys[0]), recordTuple(KeyRecord{0, 4, "A", 100, 100}));
  EXPECT_EQ(recordTuple(*keys[1]), recordTuple(KeyRecord{0, 515, "", 200, 100}));
  EXPECT_EQ(recordTuple(*keys[2]), recordTuple(KeyRecord{0, 513, "None", 300, 100}));
}

// The first record of a code becomes the item; on save the later key-button
// record is gone and a later record of another kind keeps its position.
TEST_F(LoaderTest, DuplicateCodesFirstWins) {
  ASSERT_TRUE(load(R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [
      {"ScanCode": 44, "Alias": "First", "PosX": 10, "PosY": 20},
      {"ScanCode": 44, "Alias": "Second", "PosX": 30, "PosY": 40},
      {"VirtualKeyType": 2, "ScanCode": 44, "PosX": 50, "PosY": 60, "DeltaX": 5, "DeltaY": 6},
      {"VirtualKeyType": 4, "ScanCode": 26, "PosX": 150, "PosY": 800, "UpCode": 26, "DownCode": 22, "LeftCode": 4, "RightCode": 7},
      {"VirtualKeyType": 4, "ScanCode": 26, "PosX": 400, "PosY": 800, "UpCode": 82, "DownCode": 81, "LeftCode": 80, "RightCode": 79}]}]})",
                   720, 1280));
  EXPECT_EQ(codes(), (std::vector<int32_t>{44, 26}));
  auto* button = item<KeyButton>(44);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->labelText(), "First");
  EXPECT_EQ(item<CrossKey>(26)->upCode(), 26);

  button->setPosition(15, 25);
  item<CrossKey>(26)->setPosition(160, 810);
  ASSERT_TRUE(loader.save(table));
  GameKeyMap game = reread();
  const auto& keys = game.layouts[0].keys;
  ASSERT_EQ(keys.size(), 4u);
  // This kind-2 record is not the item for 44, so it is written back as read, its deltas in the
  // first two numbers.
  EXPECT_EQ(recordTuple(*keys[0]), recordTuple(KeyRecord{2, 44, "", 50, 60, {5, 6}}));
  EXPECT_EQ(recordTuple(*keys[1]), recordTuple(KeyRecord{4, 26, "", 160, 810, {26, 22, 4, 7}}));
  // The second cross record built no item, so it keeps (400, 800).
  EXPECT_EQ(recordTuple(*keys[2]), recordTuple(KeyRecord{4, 26, "", 400, 800, {82, 81, 80, 79}}));
  // Key-button records come after every record of another kind.
  EXPECT_EQ(recordTuple(*keys[3]), recordTuple(KeyRecord{0, 44, "First", 15, 25}));
}

TEST_F(LoaderTest, SaveWritesLiveItemsIntoTheLoadedLayoutOnly) {
  ASSERT_TRUE(load(fixture("every_kind.json"), 720, 1280));
  ASSERT_EQ(table.size(), 8u);
  // Edits while key editing: a button deleted, one added and assigned, items moved.
  table.erase(1024);
  auto added = std::dynamic_pointer_cast<KeyButton>(
      makeItem(KeyRecord{0, KEY_CODE_NONE, "", 360, 360}, nullptr, &rig.touch, itemSize(720, 1280)));
  added->setCode(9);
  added->setLabel(keyName(9));
  table.insert(9, added);
  // A move changes only the x and y of the saved record; its numbers stay as read.
  item<MouseStick>(514)->setPosition(170, 990);
  item<FrontSight>(515)->setPosition(510, 690);
  item<KeyButton>(44)->setPosition(600, 1000);

  ASSERT_TRUE(loader.save(table));
  GameKeyMap game = reread();
  EXPECT_EQ(game.gameName, "Shooter");
  ASSERT_EQ(game.layouts.size(), 2u);
  EXPECT_TRUE(game.layouts[1].keys.empty());
  std::vector<std::tuple<int32_t, int32_t, std::string, int32_t, int32_t, std::array<int32_t, 4>>> saved;
  for (const auto& record : game.layouts[0].keys) saved.push_back(recordTuple(*record));
  // Other kinds first, then both buttons with the added one last; its alias F is keyName(9).
  decltype(saved) expected = {
      {1, 514, "Run", 170, 990, {360, 640, 100, 120}},
      {2, 20, "Look", 600, 300, {50, -30, 0, 0}},
      {3, 515, "Aim", 510, 690, {200, 0, 0, 0}},
      {4, 26, "Move", 150, 800, {26, 22, 4, 7}},
      {5, 8, "Fire", 620, 900, {0, 0, 0, 0}},
      {6, 1030, "Stick", 200, 1100, {150, 0, 0, 0}},
      {0, 44, "Jump", 600, 1000, {0, 0, 0, 0}},
      {0, 9, "F", 360, 360, {0, 0, 0, 0}},
  };
  EXPECT_EQ(saved, expected);
}

TEST_F(LoaderTest, FileInTheWritersFormIsWrittenBackByteIdentical) {
  ASSERT_TRUE(load(fixture("every_kind.json"), 720, 1280));
  ASSERT_TRUE(loader.save(table));
  const std::string written = readFile(loader.file().path());
  EXPECT_EQ(written.rfind("{\n\t\"GameName\" : \"Shooter\",\n\t\"KeyMapItems\" : \n\t[\n", 0), 0u) << written;

  table.clear();
  // A second loader without a notice callback loads the written file; saving it again must
  // reproduce the same bytes.
  KeyMapLoader again(&rig.touch, nullptr);
  ASSERT_TRUE(again.load(loader.file().path(), nullptr, 720, 1280, table));
  ASSERT_TRUE(again.save(table));
  EXPECT_EQ(readFile(loader.file().path()), written);
}

TEST_F(LoaderTest, NothingIsWrittenWithoutTheLoadedLayout) {
  ASSERT_TRUE(load(fixture("two_layouts.json"), 720, 1280));
  // The file on disk changes, but saving rebuilds from the document in memory.
  const std::string other = R"({"KeyMapItems": [{"Resolution": 1, "Direction": 1}]})";
  ASSERT_TRUE(writeFile(loader.file().path(), other));
  ASSERT_TRUE(loader.save(table));
  // The save replaced the text on disk with what it built from memory.
  EXPECT_NE(readFile(loader.file().path()), other);

  // A failed load leaves a document without the layout: nothing is written.
  EXPECT_FALSE(load(fixture("two_layouts.json"), 720, 1200));
  ASSERT_TRUE(writeFile(loader.file().path(), other));
  EXPECT_FALSE(loader.save(table));
  EXPECT_EQ(readFile(loader.file().path()), other);
}

// An installed program folder is read-only even for root here (a read-only
// bind mount in a mount namespace of the child's own): the shipped map loads,
// its edits land in the user's folder, the shipped file stays byte for byte.
TEST_F(LoaderTest, ShippedMapInAReadOnlyFolderLoadsAndSavesIntoTheUsersFolder) {
  // unshare and mount need root.
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  const std::string keyMaps = test::itemDataHome() + "/KeyMaps";
  const std::string shipped = keyMaps + "/Demo.json";
  const std::string original = readFile(std::string(TAVRIN_SOURCE_DIR) + "/data/KeyMaps/Demo.json");
  ASSERT_TRUE(writeFile(shipped, original));
  const std::string copy = std::string(getenv("XDG_CONFIG_HOME")) + "/tavrin/KeyMaps/Demo.json";
  // Removes a copy left by an earlier run, so only this save's output can pass the checks.
  std::remove(copy.c_str());

  // The mount namespace lives in a forked child, so the read-only mount never reaches the test
  // process; each failed step exits with its own code from 10 to 15.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Mounts are made private first so the bind mount does not spread outward; a bind mount
    // becomes read-only only through a second remount.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(keyMaps.c_str(), keyMaps.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, keyMaps.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      _exit(10);
    if (::open(shipped.c_str(), O_RDWR) >= 0) _exit(11);  // the folder must really refuse writes
    if (!loader.load(shipped, nullptr, 720, 1280, table)) _exit(12);
    auto jump = dynamic_cast<KeyButton*>(table.find(44).get());
    if (!jump || !jump->setPosition(600, 1100)) _exit(13);
    if (!loader.save(table) || loader.savePath() != copy) _exit(14);
    if (notices.empty() || notices.back().text != KEY_MAP_SAVED_NOTICE + copy) _exit(15);
    // _exit leaves without running the forked test process's destructors or exit handlers.
    _exit(0);
  }
  // The child's loader, table and notices are copies after fork, so the parent checks only files
  // on disk.
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The shipped file stays unchanged; the move to (600, 1100) is found in the copy's 720x1280
  // layout.
  EXPECT_EQ(readFile(shipped), original);
  std::remove(shipped.c_str());

  KeyMapFile file;
  GameKeyMap game;
  ASSERT_TRUE(file.load(copy));
  ASSERT_TRUE(file.readGame(game));
  std::pair<int32_t, int32_t> jump{-1, -1};
  for (const auto& record : findLayout(game, 720, 1280)->keys)
    if (record->code == 44) jump = {record->x, record->y};
  EXPECT_EQ(jump, (std::pair{600, 1100}));
  std::remove(copy.c_str());
}

// Radii from a hostile file are cut to the view, so one press slides a
// bounded way; the file keeps its own numbers.
TEST_F(LoaderTest, StickRadiiAreFittedToTheView) {
  ASSERT_TRUE(load(R"({"KeyMapItems": [{"Resolution": 1280, "Direction": 1, "Keys": [
      {"VirtualKeyType": 1, "ScanCode": 9, "SrcX": 360, "SrcY": 640, "SrcR": 1, "DstX": 150, "DstY": 700, "DstR": 2147483647},
      {"VirtualKeyType": 6, "ScanCode": 1030, "PosX": 300, "PosY": 500, "Radius": 1000000000, "Which": 0},
      {"VirtualKeyType": 3, "ScanCode": 516, "PosX": 360, "PosY": 500, "Radius": -5}]}]})",
                   720, 1280));
  // For this 720x1280 view the huge radii are cut to 1280 and the negative one to 0.
  EXPECT_EQ(item<MouseStick>(9)->dstR(), 1280);
  EXPECT_EQ(item<JoyStick>(1030)->radius(), 1280);
  EXPECT_EQ(item<FrontSight>(516)->radius(), 0);
  // Discards touch calls made before the press.
  rig.take();
  item<MouseStick>(9)->press(360 + 1, 640);  // one unit right of the source centre: the edge of the target
  Calls calls = rig.take();
  // The slide from the target centre to its edge stays within the step cap plus the end point,
  // ending at x = 150 + 1280 = 1430.
  EXPECT_LE(calls.size(), size_t(MAX_SLIDE_STEPS) + 1);
  EXPECT_EQ(calls.back(), "points 5: 9@(1430,700)");
  // The file still holds the radius as written, since only the built item was cut.
  EXPECT_EQ(reread().layouts[0].keys[0]->dstR(), 2147483647);
}
