#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <memory>

#include "client/keymap/ButtonItems.h"
#include "client/keymap/tests/ItemTestRig.h"
#include "common/ProgramPath.h"

using namespace tavrin;

TEST(MoveableItem, GeometryRulesAndEdgesOfTheHitTest) {
  KeyButton item(nullptr, nullptr, 100, 200, 41, 30);
  EXPECT_EQ(item.rect(), (Rect{80, 185, 41, 30}));
  struct Hit {
    int32_t x, y;
    bool inside;
  } hits[] = {
      {80, 185, true},  {121, 215, true},  {121, 200, true},  {100, 215, true},
      {79, 200, false}, {122, 200, false}, {100, 184, false}, {100, 216, false},
  };
  for (const Hit& hit : hits) EXPECT_EQ(item.hitTest(hit.x, hit.y), hit.inside) << hit.x << "," << hit.y;

  EXPECT_FALSE(item.setPosition(-1, 5));
  EXPECT_FALSE(item.setPosition(5, -1));
  EXPECT_FALSE(item.setSize(0, 5));
  EXPECT_FALSE(item.setSize(5, 0));
  EXPECT_EQ(item.rect(), (Rect{80, 185, 41, 30}));
  EXPECT_TRUE(item.setPosition(0, 0));
  EXPECT_TRUE(item.setSize(10, 10));
  EXPECT_EQ(item.rect(), (Rect{-5, -5, 10, 10}));
  int32_t w = 0, h = 0;
  EXPECT_FALSE(item.getPosition(nullptr, &h));
  EXPECT_TRUE(item.getSize(&w, &h));
  EXPECT_EQ((std::pair{w, h}), (std::pair{10, 10}));
}

// Draws into a software renderer and reads the pixels back.
struct PictureTest : ::testing::Test {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;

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
  KeyButton item(renderer, nullptr, 100, 100, 40, 40);
  ASSERT_TRUE(item.loadBackground("Data/keybutton.png"));
  ASSERT_TRUE(item.hasHint());
  item.draw();
  EXPECT_TRUE(is(80, 80, 255, 0, 0));
  EXPECT_TRUE(is(119, 119, 255, 0, 0));
  EXPECT_TRUE(is(79, 100, 0, 0, 0));
  EXPECT_TRUE(is(120, 100, 0, 0, 0));

  SDL_RenderClear(renderer);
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
  EXPECT_EQ(item.openedPointSize(), 0);
  item.setLabel("");
  EXPECT_EQ(item.openedPointSize(), 0);  // an empty text opens nothing
  item.setLabel("W");
  EXPECT_EQ(item.openedPointSize(), 22);
  EXPECT_EQ(item.labelText(), "W");

  TTF_Font* reference = TTF_OpenFont(programPath("Data/font.ttf").c_str(), 22);
  ASSERT_NE(reference, nullptr);
  int w = 0, h = 0;
  TTF_SizeUTF8(reference, "W", &w, &h);
  TTF_CloseFont(reference);
  EXPECT_EQ((std::pair{item.labelWidth(), item.labelHeight()}), (std::pair{w, h}));

  // The font stays at the size of its first use.
  item.setSize(80, 80);
  item.setLabel("Space");
  EXPECT_EQ(item.openedPointSize(), 22);
  EXPECT_EQ(item.labelText(), "Space");

  // White text drawn around (150, 150 - 5), nowhere below the label.
  item.setLabel("W");
  item.draw();
  int white = 0;
  for (int y = 145 - h / 2; y < 145 + h / 2; ++y)
    for (int x = 150 - w / 2; x < 150 + w / 2; ++x) white += pixel(x, y).r > 200;
  EXPECT_GT(white, 10);
  for (int x = 100; x < 200; ++x) EXPECT_TRUE(is(x, 145 + h / 2 + 2, 0, 0, 0)) << x;
}
