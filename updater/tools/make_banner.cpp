// Draws the updater's banner (471 x 184): a blue-to-teal field with soft
// light, a phone receiving a download, and the product name.
// Usage: make_banner OUT.png FONT
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int W = 471;
constexpr int H = 184;

struct Canvas {
  SDL_Surface* s;
  Uint32* px(int x, int y) { return static_cast<Uint32*>(s->pixels) + y * (s->pitch / 4) + x; }
  // Blends colour c with coverage a (0..1) into the pixel.
  void blend(int x, int y, float r, float g, float b, float a) {
    if (x < 0 || y < 0 || x >= W || y >= H || a <= 0) return;
    a = std::min(a, 1.0f);
    Uint8 R, G, B, A;
    SDL_GetRGBA(*px(x, y), s->format, &R, &G, &B, &A);
    *px(x, y) = SDL_MapRGBA(s->format, Uint8(R + (r - R) * a), Uint8(G + (g - G) * a), Uint8(B + (b - B) * a), 255);
  }
};

float clamp01(float v) { return std::max(0.0f, std::min(1.0f, v)); }

// Signed distance to a rounded rectangle centred at (cx, cy).
float roundedBox(float x, float y, float cx, float cy, float hw, float hh, float radius) {
  float qx = std::fabs(x - cx) - hw + radius, qy = std::fabs(y - cy) - hh + radius;
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

void shape(Canvas& c, float r, float g, float b, float alpha, float (*dist)(float, float, const float*),
           const float* p) {
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float d = dist(x + 0.5f, y + 0.5f, p);
      c.blend(x, y, r, g, b, alpha * clamp01(0.5f - d));
    }
}

float circleDist(float x, float y, const float* p) { return std::hypot(x - p[0], y - p[1]) - p[2]; }
float ringDist(float x, float y, const float* p) { return std::fabs(std::hypot(x - p[0], y - p[1]) - p[2]) - p[3]; }
float boxDist(float x, float y, const float* p) { return roundedBox(x, y, p[0], p[1], p[2], p[3], p[4]); }
float frameDist(float x, float y, const float* p) {
  return std::fabs(roundedBox(x, y, p[0], p[1], p[2], p[3], p[4])) - p[5];
}
// Arrow pointing down: a shaft and a triangular head.
float arrowDist(float x, float y, const float* p) {
  float cx = p[0], top = p[1], len = p[2], half = p[3];
  float shaft = roundedBox(x, y, cx, top + len * 0.3f, half * 0.38f, len * 0.3f, 2.0f);
  float headTop = top + len * 0.52f, headBottom = top + len;
  float t = (y - headTop) / (headBottom - headTop);
  float head = (t < 0 || t > 1) ? 1e3f : std::fabs(x - cx) - half * (1 - t);
  if (t >= 0 && t <= 1) head = std::max(head, std::max(headTop - y, y - headBottom));
  return std::min(shaft, head);
}

void text(Canvas& c, TTF_Font* font, const char* s, int x, int y, SDL_Color color) {
  SDL_Surface* t = TTF_RenderUTF8_Blended(font, s, color);
  if (!t) return;
  SDL_Rect dst{x, y, t->w, t->h};
  SDL_BlitSurface(t, nullptr, c.s, &dst);
  SDL_FreeSurface(t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_banner OUT.png FONT\n");
    return 2;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface || TTF_Init() != 0) return 1;
  Canvas c{surface};
  // Diagonal gradient, deep blue to teal.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      float t = clamp01((x * 0.8f + y * 1.2f) / (W * 0.8f + H * 1.2f));
      *c.px(x, y) = SDL_MapRGBA(surface->format, Uint8(20 + 0 * t), Uint8(58 + 120 * t), Uint8(138 + 52 * t), 255);
    }
  // Soft light.
  const float glow1[] = {390, 30, 120};
  const float glow2[] = {60, 190, 90};
  shape(c, 255, 255, 255, 0.06f, circleDist, glow1);
  shape(c, 255, 255, 255, 0.05f, circleDist, glow2);
  const float ring1[] = {372, 96, 70, 1.2f};
  const float ring2[] = {372, 96, 84, 0.8f};
  shape(c, 255, 255, 255, 0.25f, ringDist, ring1);
  shape(c, 255, 255, 255, 0.12f, ringDist, ring2);

  // The phone: body, screen, speaker slot, and a download arrow on the screen.
  const float shadow[] = {375, 100, 34, 62, 10};
  shape(c, 0, 20, 50, 0.25f, boxDist, shadow);
  const float body[] = {372, 96, 34, 62, 10};
  shape(c, 245, 248, 252, 1.0f, boxDist, body);
  const float screen[] = {372, 98, 28, 50, 3};
  shape(c, 40, 120, 200, 1.0f, boxDist, screen);
  const float slot[] = {372, 40, 8, 1.5f, 1.5f};
  shape(c, 170, 180, 195, 1.0f, boxDist, slot);
  const float arrow[] = {372, 70, 44, 15};
  shape(c, 255, 255, 255, 1.0f, arrowDist, arrow);
  const float tray[] = {372, 123, 16, 8, 3, 1.6f};
  shape(c, 255, 255, 255, 1.0f, frameDist, tray);
  const float trayCut[] = {372, 113, 13, 4, 1};
  shape(c, 40, 120, 200, 1.0f, boxDist, trayCut);
  // A progress track under the phone's screen picture.
  const float track[] = {372, 142, 22, 2.5f, 2.5f};
  shape(c, 255, 255, 255, 0.35f, boxDist, track);
  const float trackFill[] = {363, 142, 13, 2.5f, 2.5f};
  shape(c, 120, 240, 120, 1.0f, boxDist, trackFill);

  TTF_Font* big = TTF_OpenFont(argv[2], 46);
  if (!big) return 1;
  TTF_SetFontStyle(big, TTF_STYLE_BOLD);
  text(c, big, "Tavrin", 34, 46, {255, 255, 255, 255});
  // The two lines under the name are drawn by the dialog, in the user's language.
  if (IMG_SavePNG(surface, argv[1]) != 0) return 1;
  TTF_CloseFont(big);
  SDL_FreeSurface(surface);
  TTF_Quit();
  return 0;
}
