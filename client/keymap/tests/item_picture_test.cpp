/*
 * Checks KeyButton geometry, picture drawing and label fitting, partly against a software
 * renderer. The first test needs no renderer: it covers the centre-based rectangle, the inclusive
 * hit test and the setters that refuse bad values. The PictureTest fixture draws into a 300×300
 * surface cleared to black and reads pixels back, so each test compares colours at chosen points
 * after draw or drawSmall. The label tests read the opened and shown point sizes and the fitted
 * text. The last test counts open file descriptors to show that many items share fonts and
 * pictures.
 */
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "client/keymap/ButtonItems.h"
#include "client/keymap/tests/ItemTestRig.h"
#include "common/ProgramPath.h"

using namespace tavrin;

TEST(MoveableItem, GeometryRulesAndEdgesOfTheHitTest) {
  // The position given is the centre, so left = 100 - 41/2 = 80 and top = 200 - 30/2 = 185 with
  // integer halves.
  KeyButton item(nullptr, nullptr, 100, 200, 41, 30);
  EXPECT_EQ(item.rect(), (Rect{80, 185, 41, 30}));
  // Both far edges count as inside: x = 80 + 41 = 121 and y = 185 + 30 = 215 hit, while one pixel
  // past any side (79, 122, 184, 216) misses, so the hit area is w+1 by h+1 pixels.
  struct Hit {
    int32_t x, y;
    bool inside;
  } hits[] = {
      {80, 185, true},  {121, 215, true},  {121, 200, true},  {100, 215, true},
      {79, 200, false}, {122, 200, false}, {100, 184, false}, {100, 216, false},
  };
  for (const Hit& hit : hits) EXPECT_EQ(item.hitTest(hit.x, hit.y), hit.inside) << hit.x << "," << hit.y;

  // A negative coordinate or a zero size is refused, and the rectangle is left as it was.
  EXPECT_FALSE(item.setPosition(-1, 5));
  EXPECT_FALSE(item.setPosition(5, -1));
  EXPECT_FALSE(item.setSize(0, 5));
  EXPECT_FALSE(item.setSize(5, 0));
  EXPECT_EQ(item.rect(), (Rect{80, 185, 41, 30}));
  // Zero is accepted, and a 10×10 size centred on the origin reaches into negative coordinates: 0
  // - 10/2 = -5.
  EXPECT_TRUE(item.setPosition(0, 0));
  EXPECT_TRUE(item.setSize(10, 10));
  EXPECT_EQ(item.rect(), (Rect{-5, -5, 10, 10}));
  int32_t w = 0, h = 0;
  // A null output pointer makes the getter fail; getSize fills both values when given two
  // pointers.
  EXPECT_FALSE(item.getPosition(nullptr, &h));
  EXPECT_TRUE(item.getSize(&w, &h));
  EXPECT_EQ((std::pair{w, h}), (std::pair{10, 10}));
}

// Draws into a software renderer and reads the pixels back.
struct PictureTest : ::testing::Test {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;

  // Calls test::itemDataHome before each test. The 32-bit format lets pixel() read each pixel as
  // one Uint32, and clearing to black gives a known background for the colour checks.
  void SetUp() override {
    test::itemDataHome();
    surface = SDL_CreateRGBSurfaceWithFormat(0, 300, 300, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface, nullptr);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
  }
  void TearDown() override {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
  // SDL_RenderPresent flushes pending drawing into the surface first. pitch is in bytes, so
  // dividing it by 4 gives a row length in 32-bit pixels. Alpha is set to 255 because only RGB is
  // compared.
  SDL_Color pixel(int x, int y) {
    SDL_RenderPresent(renderer);
    Uint32 value = static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x];
    SDL_Color c;
    SDL_GetRGB(value, surface->format, &c.r, &c.g, &c.b);
    c.a = 255;
    return c;
  }
  bool is(int x, int y, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Color c = pixel(x, y);
    return c.r == r && c.g == g && c.b == b;
  }
};

TEST_F(PictureTest, FullSizeCoversTheRectangleAndSmallHintHalfOfIt) {
  // Centre 100,100 and size 40 give the span 80..119 on both axes. The checks sample two corners
  // and the first pixel outside on the left and on the right.
  KeyButton item(renderer, nullptr, 100, 100, 40, 40);
  ASSERT_TRUE(item.loadBackground("Data/keybutton.png"));
  ASSERT_TRUE(item.hasHint());
  item.draw();
  EXPECT_TRUE(is(80, 80, 255, 0, 0));
  EXPECT_TRUE(is(119, 119, 255, 0, 0));
  EXPECT_TRUE(is(79, 100, 0, 0, 0));
  EXPECT_TRUE(is(120, 100, 0, 0, 0));

  SDL_RenderClear(renderer);
  // drawSmall covers 90..109: half the size, 20×20, still centred on 100,100, and green where draw
  // gave red.
  item.drawSmall();
  EXPECT_TRUE(is(90, 90, 0, 255, 0));
  EXPECT_TRUE(is(109, 109, 0, 255, 0));
  EXPECT_TRUE(is(89, 100, 0, 0, 0));
  EXPECT_TRUE(is(110, 100, 0, 0, 0));
}

TEST_F(PictureTest, MissingPictureDrawsNothing) {
  KeyButton item(renderer, nullptr, 100, 100, 40, 40);
  EXPECT_FALSE(item.loadBackground("Data/absent.png"));
  item.draw();
  EXPECT_TRUE(is(100, 100, 0, 0, 0));
}

TEST_F(PictureTest, LabelFontIsFiftyFivePercentOfTheWidthAndSitsAboveTheCentre) {
  KeyButton item(renderer, nullptr, 150, 150, 40, 40);
  // No font is opened before a label is set, and an empty label does not open one either.
  EXPECT_EQ(item.openedPointSize(), 0);
  item.setLabel("");
  EXPECT_EQ(item.openedPointSize(), 0);  // an empty text opens nothing
  // The point size is 55% of the width: 40 × 0.55 = 22.
  item.setLabel("W");
  EXPECT_EQ(item.openedPointSize(), 22);
  EXPECT_EQ(item.labelText(), "W");

  // A font opened separately at 22 points must measure "W" exactly as the item does.
  TTF_Font* reference = TTF_OpenFont(programPath("Data/font.ttf").c_str(), 22);
  ASSERT_NE(reference, nullptr);
  int w = 0, h = 0;
  TTF_SizeUTF8(reference, "W", &w, &h);
  TTF_CloseFont(reference);
  EXPECT_EQ((std::pair{item.labelWidth(), item.labelHeight()}), (std::pair{w, h}));

  // The font stays at the size of its first use.
  item.setSize(80, 80);
  // At 80×80, 55% would be 44, yet the opened size stays 22.
  item.setLabel("Space");
  EXPECT_EQ(item.openedPointSize(), 22);
  EXPECT_EQ(item.labelText(), "Space");

  // White text drawn around (150, 150 - 5), nowhere below the label.
  item.setLabel("W");
  item.draw();
  int white = 0;
  // The box is centred on (150, 145), five pixels above the item's centre. More than ten bright
  // pixels there show that text was drawn, and the row two pixels below the box must stay black.
  for (int y = 145 - h / 2; y < 145 + h / 2; ++y)
    for (int x = 150 - w / 2; x < 150 + w / 2; ++x) white += pixel(x, y).r > 200;
  EXPECT_GT(white, 10);
  for (int x = 100; x < 200; ++x) EXPECT_TRUE(is(x, 145 + h / 2 + 2, 0, 0, 0)) << x;
}

// Labels stay inside their item: smaller type, two lines, or cut with an
// ellipsis; the label kept (the alias a save writes) is the text given.
TEST_F(PictureTest, LabelsAreFittedToTheirItemAndKeptWhole) {
  struct Case {
    const char* text;
    bool smaller, cut;
  } cases[] = {
      {"W", false, false},
      {"Joy1024", true, false},
      {"Press a key", true, false},
      {"Supercalifragilisticexpialidocious", true, true},
      {"跳跃跳跃跳跃跳跃跳跃跳跃", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A 100×100 item at 150,150 spans x 100..199. A fitted label must stay within 85×80 and be
    // drawn at a size below the opened one unless it already fits.
    KeyButton item(renderer, nullptr, 150, 150, 100, 100);
    item.setLabel(c.text);
    EXPECT_EQ(item.labelText(), c.text);
    EXPECT_GT(item.labelWidth(), 0);
    EXPECT_LE(item.labelWidth(), 85);
    EXPECT_LE(item.labelHeight(), 80);
    EXPECT_EQ(item.shownPointSize() < item.openedPointSize(), c.smaller);
    const std::string& shown = item.shownText();
    // The text counts as cut when its last three bytes equal TextImage::ELLIPSIS, while labelText
    // above still returns the whole text given.
    const bool cut = shown.size() >= 3 && shown.compare(shown.size() - 3, 3, TextImage::ELLIPSIS) == 0;
    EXPECT_EQ(cut, c.cut) << shown;
    // Nothing of the label is drawn beyond the item's square.
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    item.draw();
    // Every third column outside 100..199 is sampled on rows 145, 135 and 155, so no part of a
    // long label may spill past the item's sides.
    for (int x = 0; x < 300; x += 3)
      for (int y : {150 - 5, 150 - 15, 150 + 5})
        if (x < 100 || x >= 200) EXPECT_TRUE(is(x, y, 0, 0, 0)) << x << "," << y;
  }
  // A hint is shown in place of the label and the label is kept.
  KeyButton fresh(renderer, nullptr, 150, 150, 100, 100);
  // With a second argument, the hint is what gets shown, and labelText keeps the first argument.
  fresh.setLabel("None", "Press a key");
  EXPECT_EQ(fresh.labelText(), "None");
  EXPECT_EQ(fresh.shownText(), "Press a key");
}

// Items share their fonts and pictures: many items with labels of their own
// open no descriptor each.
TEST_F(PictureTest, ManyItemsShareFontsAndPictures) {
  // Counts the entries of /proc/self/fd, this process's open descriptors. The iterator's own
  // descriptor is counted the same way in both calls.
  auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  std::vector<std::unique_ptr<KeyButton>> items;
  auto add = [&](int count) {
    for (int i = 0; i < count; ++i) {
      items.push_back(std::make_unique<KeyButton>(renderer, nullptr, 10 + i, 10, 40, 40));
      items.back()->loadBackground("Data/keybutton.png");
      // Odd items get a longer label, so each batch mixes short and long labels, and every label
      // text is different.
      items.back()->setLabel("K" + std::to_string(items.size()) + (i % 2 ? " long label" : ""));
    }
  };
  // The count taken after this first batch is the baseline. Adding 300 more items with new labels
  // must leave it unchanged.
  add(300);  // the few font sizes the fitting uses are open now
  const auto before = descriptors();
  add(300);
  EXPECT_EQ(descriptors(), before);
  // The items are destroyed here, before TearDown destroys the renderer they were made with.
  items.clear();
}
