// Draws Tavrin's icon: a phone whose screen shows a play mark, on a rounded
// blue tile. Run at build time; writes the PNG given as argument, SIZE pixels
// square (64 when not given: the client's window icon; the desktop's menu
// asks for the other sizes).
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Rgba {
  int r, g, b, a;
};

// The picture on a 64-unit square, at a point of it.
Rgba colourAt(double x, double y) {
  // Tile with rounded corners (radius 12).
  double cx = x < 12 ? 12 - x : (x > 52 ? x - 52 : 0);
  double cy = y < 12 ? 12 - y : (y > 52 ? y - 52 : 0);
  bool inTile = cx * cx + cy * cy <= 144;
  bool body = x >= 20 && x < 44 && y >= 8 && y < 56;
  bool screen = x >= 23 && x < 41 && y >= 13 && y < 49;
  // Play mark: a triangle pointing right inside the screen.
  double dy = y - 30.5;
  bool play = x >= 28 && x < 38 && (dy < 0 ? -dy : dy) <= 7 - (x - 28) * 0.7;
  if (!inTile) return {0, 0, 0, 0};
  if (play && screen) return {255, 255, 255, 255};
  if (screen) return {40, 190, 170, 255};
  if (body) return {30, 30, 40, 255};
  return {40, 110, 220, 255};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_icon OUTPUT.png [SIZE]\n");
    return 2;
  }
  const int size = argc == 3 ? std::atoi(argv[2]) : 64;
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s out of range\n", argv[2]);
    return 2;
  }
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return 1;
  auto* px = static_cast<Uint32*>(s->pixels);
  // Each pixel averages 4x4 samples, so small sizes keep their edges smooth.
  const int n = 4;
  const double unit = 64.0 / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < n; ++sy)
        for (int sx = 0; sx < n; ++sx) {
          Rgba c = colourAt((x + (sx + 0.5) / n) * unit, (y + (sy + 0.5) / n) * unit);
          // Premultiplied, so the transparent corners do not darken the edge.
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      Uint8 alpha = Uint8(a / (n * n));
      auto channel = [&](int sum) { return Uint8(a ? sum / a : 0); };
      px[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, channel(r), channel(g), channel(b), alpha);
    }
  }
  int rc = IMG_SavePNG(s, argv[1]) == 0 ? 0 : 1;
  SDL_FreeSurface(s);
  return rc;
}
