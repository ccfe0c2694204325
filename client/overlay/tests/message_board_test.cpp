#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "client/overlay/MessageBoard.h"
#include "client/overlay/MessageLayer.h"
#include "common/Text.h"

using namespace tavrin;

TEST(MessageBoard, StickyNoticeBlocksTooltipsUntilItExpires) {
  MessageBoard board;
  board.show("请您先打开游戏", 3000, true, 1000);
  board.show("tooltip", 1000, false, 1500);
  EXPECT_EQ(board.current(1500), "请您先打开游戏");
  EXPECT_EQ(board.current(3999), "请您先打开游戏");
  EXPECT_EQ(board.current(4000), "");  // expired and cleared
  board.show("tooltip", 1000, false, 4100);
  EXPECT_EQ(board.current(4100), "tooltip");
}

TEST(MessageBoard, LaterTooltipReplacesAndRunsItsOwnTime) {
  MessageBoard board;
  board.show("first", 1000, false, 0);
  board.show("second", 1000, false, 200);
  EXPECT_EQ(board.current(1100), "second");
  EXPECT_EQ(board.current(1199), "second");
  EXPECT_EQ(board.current(1200), "");
  board.show(nullptr, 1000, false, 1300);
  EXPECT_EQ(board.current(1300), "");
}

TEST(MessageBoard, LongTextIsCutOnCharacterBoundaries) {
  MessageBoard board;
  std::string text;
  for (int i = 0; i < 400; ++i) text += "断";  // 3 bytes each, 1200 bytes
  board.show(text.c_str(), 1000, false, 0);
  const std::string& shown = board.current(0);
  EXPECT_LE(shown.size(), MessageBoard::STORAGE - 1);
  EXPECT_EQ(shown.size() % 3, 0u);
  EXPECT_EQ(shown, text.substr(0, shown.size()));
}

TEST(MessageLayer, FontSizeAndTextAreaFollowTheView) {
  EXPECT_EQ(CMessageLayer::fontSizeFor(1280), 42);
  EXPECT_EQ(CMessageLayer::textAreaFor(720, 1280, 0), (Rect{0, 640, 720, 640}));
  EXPECT_EQ(CMessageLayer::textAreaFor(720, 1280, 1), (Rect{0, 360, 1280, 360}));
  EXPECT_EQ(CMessageLayer::textAreaFor(720, 1280, 2), (Rect{0, 640, 720, 640}));
}

// A notice drawn with the shipped font in either language: white pixels in
// its text area, a different picture for each language, and Chinese glyphs
// rather than the font's boxes for characters it lacks.
TEST(MessageLayer, DrawsANoticeInEitherLanguage) {
  setenv("TAVRIN_HOME", TAVRIN_BIN_DIR, 1);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_RGBA8888);
  ASSERT_NE(surface, nullptr);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  MessageBoard board;
  CMessageLayer layer(board);
  ASSERT_TRUE(layer.init(renderer, 720, 1280));
  auto draw = [&](const std::string& text) {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    board.dismiss();
    board.post(text.c_str(), 60000, true);
    layer.render(SDL_Rect{0, 0, 720, 1280});
    std::vector<bool> lit;
    const Rect area = layer.textArea();
    for (int y = area.y; y < area.y + area.h; ++y)
      for (int x = area.x; x < area.x + area.w; ++x) {
        Uint8 r, g, b;
        SDL_GetRGB(static_cast<Uint32*>(surface->pixels)[y * surface->pitch / 4 + x], surface->format, &r, &g, &b);
        lit.push_back(r > 200 && g > 200 && b > 200);
      }
    return lit;
  };
  const char* notice = "The phone was disconnected. Waiting for it to come back...";
  std::vector<std::vector<bool>> pictures;
  for (const char* language : {"C.UTF-8", "zh_CN.UTF-8"}) {
    SCOPED_TRACE(language);
    unsetenv("LANGUAGE");
    setenv("LC_ALL", language, 1);
    initTexts(TAVRIN_BIN_DIR "/locale");
    pictures.push_back(draw(tr(notice)));
    EXPECT_GT(std::count(pictures.back().begin(), pictures.back().end(), true), 200);
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_STRNE(tr(notice), notice);  // the catalog was there to translate it

  // Private-use characters, which the font has no glyphs for, as many as the
  // Chinese text has characters: its boxes are not what was drawn.
  std::string boxes;
  for (int i = 0; i < 19; ++i) boxes += "\uE000";
  EXPECT_NE(draw(boxes), pictures[1]);

  board.dismiss();
  setenv("LC_ALL", "C.UTF-8", 1);
  initTexts(TAVRIN_BIN_DIR "/locale");
  unsetenv("LC_ALL");
  layer.uninit();
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
}
