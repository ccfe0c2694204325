/*
 * Tests the key-map chooser: filtering and sorting files, moving the selection by keyboard, mouse
 * and wheel, the loop run by chooseKeyMap, its drawing in two languages, and merging the user's
 * and shipped folders, plus keyMapSavePath. Direct tests call key, click and wheel on a
 * KeyMapChooser and read its selection, scroll state and rectangles. The ChooserLoop fixture
 * instead pushes SDL events before calling chooseKeyMap, then checks the result and which events
 * are still queued. In those tests a separate KeyMapChooser built on the same folder and view
 * gives the rectangles to click.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "client/events/UserEvents.h"
#include "client/keymap/KeyMapChooser.h"
#include "client/keymap/KeyMapFolders.h"
#include "client/keymap/tests/ItemTestRig.h"
#include "common/ProgramPath.h"
#include "common/Text.h"
#include "tests/support/TempDir.h"

using namespace tavrin;
using tavrin::test::TempDir;
using tavrin::test::writeFile;
using Names = std::vector<std::string>;

namespace {

// A portrait view. The scrolling test also uses it turned, as 1280×720.
constexpr int W = 720, H = 1280;

// The mix covers an upper-case extension, a .json.bak file and a .txt file that only the All
// filter lists, and a directory named folder.json that neither filter lists.
void makeFiles(const std::string& dir) {
  for (const char* name : {"b.json", "A.JSON", "notes.txt", "c.json.bak", "d.json"}) writeFile(dir + "/" + name, "{}");
  mkdir((dir + "/folder.json").c_str(), 0755);
}

TEST(KeyMapChooser, FiltersListJsonFirstAndEveryFileUnderAll) {
  TempDir dir;
  makeFiles(dir.path());
  KeyMapChooser chooser(dir.path(), W, H);
  // The Json filter matches the extension without regard to case and sorts names the same way, so
  // A.JSON comes before b.json. The first row is selected from the start.
  EXPECT_STREQ(KeyMapChooser::filterName(chooser.filter()), "Json");
  EXPECT_EQ(chooser.shown(), (Names{"A.JSON", "b.json", "d.json"}));
  EXPECT_EQ(chooser.selectedPath(), dir.path() + "/A.JSON");

  // Tab and a click on a filter tab switch between the two lists.
  EXPECT_EQ(chooser.key(SDLK_TAB), KeyMapChooser::Outcome::Open);
  EXPECT_STREQ(KeyMapChooser::filterName(chooser.filter()), "All");
  EXPECT_EQ(chooser.shown(), (Names{"A.JSON", "b.json", "c.json.bak", "d.json", "notes.txt"}));
  const Rect json = chooser.filterTab(KeyMapChooser::FILTER_JSON);
  // One pixel inside the tab's corner is enough. The last argument is the click count.
  chooser.click(json.x + 1, json.y + 1, 1);
  EXPECT_EQ(chooser.filter(), KeyMapChooser::FILTER_JSON);

  TempDir empty;
  // A folder that does not exist gives an empty list rather than an error. Return then has nothing
  // to choose and the chooser stays open, while Escape still cancels.
  KeyMapChooser none(empty.path() + "/missing", W, H);
  EXPECT_TRUE(none.shown().empty());
  EXPECT_EQ(none.key(SDLK_RETURN), KeyMapChooser::Outcome::Open);  // a file must be chosen
  EXPECT_EQ(none.key(SDLK_ESCAPE), KeyMapChooser::Outcome::Cancelled);
}

TEST(KeyMapChooser, KeysMoveTheSelectionAndScrollKeepsItInSight) {
  TempDir dir;
  // The forty names map100..map139 all have three digits, so sorting them by name keeps number
  // order.
  for (int i = 0; i < 40; ++i) writeFile(dir.file("map" + std::to_string(100 + i) + ".json"), "{}");
  for (auto [w, h] : {std::pair{W, H}, std::pair{H, W}}) {
    KeyMapChooser c(dir.path(), w, h);
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    // Everything lies inside the view.
    for (const Rect& r : {c.panel(), c.openButton(), c.cancelButton(), c.row(c.rowsVisible() - 1)})
      EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= w && r.y + r.h <= h && r.w > 0 && r.h > 0);
    // End selects the last file and scrolls so that it is the bottom row: firstShown = 40 -
    // rowsVisible.
    c.key(SDLK_END);
    EXPECT_EQ(c.selected(), 39);
    EXPECT_EQ(c.firstShown(), 40 - c.rowsVisible());
    // row takes an index into the whole list and returns a zero width for a row that is scrolled
    // out of sight.
    EXPECT_EQ(c.row(0).w, 0);  // scrolled out
    // Home returns to 0 and scrolls to the top. Down, down, up then leaves the selection on 1.
    c.key(SDLK_HOME);
    c.key(SDLK_DOWN);
    c.key(SDLK_DOWN);
    c.key(SDLK_UP);
    EXPECT_EQ(c.selected(), 1);
    EXPECT_EQ(c.firstShown(), 0);
    // Page Down moves the selection by rowsVisible rows.
    c.key(SDLK_PAGEDOWN);
    EXPECT_EQ(c.selected(), 1 + c.rowsVisible());
    // A negative wheel amount scrolls down. -100 is far more than 40 rows allow, so firstShown
    // stops at the last full page; +100 stops at 0 the same way.
    c.wheel(-100);
    EXPECT_EQ(c.firstShown(), 40 - c.rowsVisible());
    c.wheel(100);
    EXPECT_EQ(c.firstShown(), 0);
  }
}

// The chooser's own loop on a renderer, driven by events pushed before it
// starts, as a person's input would arrive.
struct ChooserLoop : ::testing::Test {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::string keyMaps;

  // itemDataHome gives the folder whose KeyMaps directory is seeded here with makeFiles. Flushing
  // the queue keeps events left by an earlier test from reaching the chooser.
  void SetUp() override {
    keyMaps = test::itemDataHome() + "/KeyMaps";
    makeFiles(keyMaps);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_RGBA32);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
  }
  void TearDown() override {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
  }
  // A press and then a release of the same key.
  void key(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
    e.type = SDL_KEYUP;
    SDL_PushEvent(&e);
  }
  // Presses and releases the left button at the centre of r. The i-th pair carries clicks = i, so
  // two pairs look like a double click.
  void click(const Rect& r, int clicks) {
    SDL_Event e{};
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = r.x + r.w / 2;
    e.button.y = r.y + r.h / 2;
    for (int i = 1; i <= clicks; ++i) {
      e.button.clicks = uint8_t(i);
      e.type = SDL_MOUSEBUTTONDOWN;
      SDL_PushEvent(&e);
      e.type = SDL_MOUSEBUTTONUP;
      SDL_PushEvent(&e);
    }
  }
};

TEST_F(ChooserLoop, ReturnOrDoubleClickChoosesEscapeCancels) {
  KeyMapChooser layout(programPath(KEY_MAP_DIRECTORY), W, H);
  const std::string dir = programPath(KEY_MAP_DIRECTORY);
  // Each case starts from a new chooser with A.JSON selected. Down then Return picks b.json, row 2
  // is d.json, and End under the All filter reaches notes.txt, the last of five.
  struct Case {
    const char* name;
    std::function<void()> input;
    std::optional<std::string> result;
  } cases[] = {
      {"Escape", [&] { key(SDLK_DOWN), key(SDLK_ESCAPE); }, std::nullopt},
      {"Return", [&] { key(SDLK_DOWN), key(SDLK_RETURN); }, dir + "b.json"},
      {"double click", [&] { click(layout.row(2), 2); }, dir + "d.json"},
      {"click, then Open", [&] { click(layout.row(1), 1), click(layout.openButton(), 1); }, dir + "b.json"},
      {"Cancel", [&] { click(layout.row(1), 1), click(layout.cancelButton(), 1); }, std::nullopt},
      {"All, then Return", [&] { click(layout.filterTab(1), 1), key(SDLK_END), key(SDLK_RETURN); }, dir + "notes.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.input();
    // No value means cancelled. Only releases may remain afterwards: the chooser reads events up
    // to the press that decides and leaves that press's release queued. Draining here also empties
    // the queue for the next case.
    EXPECT_EQ(chooseKeyMap(renderer, W, H), c.result);
    // The events after the decision stay for the main loop; input before it
    // was the chooser's.
    SDL_Event e;
    while (SDL_PollEvent(&e)) EXPECT_TRUE(e.type == SDL_KEYUP || e.type == SDL_MOUSEBUTTONUP) << e.type;
  }
}

TEST_F(ChooserLoop, OtherEventsWaitInOrderAndQuitCancels) {
  // Two user events and a quit are pushed before the Return key. chooseKeyMap returns no value,
  // and all five events must still be queued in the order pushed, including the quit itself.
  pushUserEvent(EVT_ROTATION, 1, 0);
  pushUserEvent(EVT_STREAM_CLOSED, 1, 0);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  key(SDLK_RETURN);  // after the quit: not the chooser's any more
  EXPECT_EQ(chooseKeyMap(renderer, W, H), std::nullopt);
  std::vector<uint32_t> order;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    order.push_back(e.type == SDL_USEREVENT ? uint32_t(e.user.code) : e.type);
  EXPECT_EQ(order, (std::vector<uint32_t>{EVT_ROTATION, EVT_STREAM_CLOSED, SDL_QUIT, SDL_KEYDOWN, SDL_KEYUP}));
}

TEST_F(ChooserLoop, DrawsTheListOverTheView) {
  KeyMapChooser layout(programPath(KEY_MAP_DIRECTORY), W, H);
  // Packs the pixel at x, y into 0xRRGGBB so it can be compared with colour constants.
  auto at = [&](int x, int y) {
    Uint32 v = static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
    Uint8 r, g, b;
    SDL_GetRGB(v, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
  };
  // The title in English and in Chinese: drawn in white both times, and not
  // the same picture.
  std::vector<std::vector<bool>> titles;
  for (const char* language : {"C.UTF-8", "zh_CN.UTF-8"}) {
    SCOPED_TRACE(language);
    // LANGUAGE is cleared and LC_ALL set before initTexts, so each pass asks for one language.
    unsetenv("LANGUAGE");
    setenv("LC_ALL", language, 1);
    initTexts(TAVRIN_BIN_DIR "/locale");
    // Escape is queued first, so chooseKeyMap returns after drawing and leaves its frame on the
    // surface.
    key(SDLK_ESCAPE);
    chooseKeyMap(renderer, W, H);
    // The corner, the right end of the selected first row and the right end of the title bar are
    // sampled away from any text.
    EXPECT_EQ(at(2, 2), 0x181818u);
    const Rect selected = layout.row(0), title = layout.titleBar();
    EXPECT_EQ(at(selected.x + selected.w - 3, selected.y + 2), 0x0078D7u);
    EXPECT_EQ(at(title.x + title.w - 3, title.y + 2), 0x2860BEu);
    // Records which pixels in the left half of the title bar are pure white. More than 20 shows a
    // title was drawn, and the two languages must give different patterns.
    std::vector<bool> white;
    for (int y = title.y; y < title.y + title.h; ++y)
      for (int x = title.x; x < title.x + title.w / 2; ++x) white.push_back(at(x, y) == 0xFFFFFFu);
    EXPECT_GT(std::count(white.begin(), white.end(), true), 20);
    titles.push_back(white);
  }
  EXPECT_NE(titles[0], titles[1]);
  // English again for the tests that follow.
  setenv("LC_ALL", "C.UTF-8", 1);
  initTexts(TAVRIN_BIN_DIR "/locale");
  unsetenv("LC_ALL");
}

}  // namespace

// The user's folder first: a map of the same name hides the shipped one, and
// each row knows where it comes from.
TEST(KeyMapChooser, ListsTheUsersMapsAndTheShippedOnes) {
  TempDir mine, shipped;
  for (const char* name : {"Demo.json", "mine.json"}) writeFile(mine.file(name), "{}");
  for (const char* name : {"Demo.json", "Arena.json"}) writeFile(shipped.file(name), "{}");
  // Folders are read in the order given, each with a flag marking shipped ones; a folder that does
  // not exist adds nothing. The merged list is sorted by name, and Demo.json, found in both
  // folders, keeps the first folder's copy, marked as not shipped.
  KeyMapChooser chooser({{mine.path(), false}, {shipped.path(), true}, {mine.path() + "/absent", true}}, W, H);
  EXPECT_EQ(chooser.shown(), (Names{"Arena.json", "Demo.json", "mine.json"}));
  EXPECT_EQ((std::vector<bool>{chooser.shownShipped(0), chooser.shownShipped(1), chooser.shownShipped(2)}),
            (std::vector<bool>{true, false, false}));
  // selectedPath joins the row's own folder with its name.
  chooser.select(0);
  EXPECT_EQ(chooser.selectedPath(), shipped.file("Arena.json"));
  chooser.select(1);
  EXPECT_EQ(chooser.selectedPath(), mine.file("Demo.json"));
}

// A map opened from the program folder is saved in the user's folder, also
// when that program folder is made of links into another one; a map opened
// from anywhere else is saved where it is.
TEST(KeyMapFolders, MapsFromTheProgramFolderAreSavedInTheUsersFolder) {
  // real holds the KeyMaps folder, home reaches it only through a symbolic link, and user becomes
  // XDG_CONFIG_HOME.
  TempDir real, home, user;
  ASSERT_EQ(mkdir(real.file("KeyMaps").c_str(), 0755), 0);
  writeFile(real.file("KeyMaps/Demo.json"), "{}");
  ASSERT_EQ(symlink(real.file("KeyMaps").c_str(), home.file("KeyMaps").c_str()), 0);
  // TAVRIN_HOME is saved here and restored at the end, so other tests see the value they started
  // with.
  const char* before = std::getenv("TAVRIN_HOME");
  const std::string kept = before ? before : "";
  setenv("TAVRIN_HOME", home.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", user.path().c_str(), 1);
  // With TAVRIN_HOME = home, a map under home/KeyMaps is saved under
  // XDG_CONFIG_HOME/tavrin/KeyMaps even though KeyMaps is a link. The same file named through real
  // is saved where it is, until TAVRIN_HOME points at real.
  EXPECT_EQ(keyMapSavePath(home.file("KeyMaps/Demo.json")), user.path() + "/tavrin/KeyMaps/Demo.json");
  EXPECT_EQ(keyMapSavePath(real.file("KeyMaps/Demo.json")), real.file("KeyMaps/Demo.json"));
  setenv("TAVRIN_HOME", real.path().c_str(), 1);
  EXPECT_EQ(keyMapSavePath(real.file("KeyMaps/Demo.json")), user.path() + "/tavrin/KeyMaps/Demo.json");
  if (before) setenv("TAVRIN_HOME", kept.c_str(), 1);
  else unsetenv("TAVRIN_HOME");
  unsetenv("XDG_CONFIG_HOME");
}
