// Draws the client's button and key-map images at build time, so the look
// lives in the source tree and no image tools are needed.
//
// Buttons are vertical strips of three equal frames: normal, hovered,
// pressed. Every shape is a small inside-test sampled 4 x 4 times per pixel,
// which gives smooth edges at the small sizes the bars draw them.
//
//   make_images OUTPUT_DIR
#include <SDL.h>
#include <SDL_image.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
  float r, g, b, a;
};

using Shape = std::function<bool(float x, float y)>;

// A float RGBA picture with source-over blending.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h), px_(size_t(w) * h, Rgba{0, 0, 0, 0}) {}
  int width() const { return w_; }
  int height() const { return h_; }

  // Blends `colour` over the pixels of the region [x0, x1) x [y0, y1) by the
  // part of each pixel that lies inside `shape`.
  void fill(const Shape& shape, Rgba colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = w_;
    if (y1 < 0) y1 = h_;
    constexpr int N = 4;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        int hits = 0;
        for (int sy = 0; sy < N; ++sy)
          for (int sx = 0; sx < N; ++sx)
            if (shape(x + (sx + 0.5f) / N, y + (sy + 0.5f) / N)) ++hits;
        if (hits) blend(x, y, colour, float(hits) / (N * N));
      }
  }

  bool save(const std::string& path) const {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w_, h_, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return false;
    auto* out = static_cast<Uint32*>(s->pixels);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        const Rgba& p = px_[size_t(y) * w_ + x];
        auto c = [](float v) { return Uint8(std::lround(std::fmin(std::fmax(v, 0.f), 1.f) * 255)); };
        // Stored premultiplied; PNG wants straight alpha.
        float a = p.a > 0 ? p.a : 1;
        out[y * (s->pitch / 4) + x] = SDL_MapRGBA(s->format, c(p.r / a), c(p.g / a), c(p.b / a), c(p.a));
      }
    bool ok = IMG_SavePNG(s, path.c_str()) == 0;
    SDL_FreeSurface(s);
    if (!ok) std::fprintf(stderr, "make_images: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    return ok;
  }

 private:
  void blend(int x, int y, Rgba c, float cover) {
    Rgba& d = px_[size_t(y) * w_ + x];
    float a = c.a * cover;
    d.r = c.r * a + d.r * (1 - a);
    d.g = c.g * a + d.g * (1 - a);
    d.b = c.b * a + d.b * (1 - a);
    d.a = a + d.a * (1 - a);
  }

  int w_, h_;
  std::vector<Rgba> px_;
};

// Shapes, in pixel coordinates.
Shape disc(float cx, float cy, float r) {
  return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Shape ring(float cx, float cy, float r, float t) {
  return [=](float x, float y) {
    float d = std::hypot(x - cx, y - cy);
    return d <= r + t / 2 && d >= r - t / 2;
  };
}
// A line of width 2r with round ends.
Shape capsule(float x1, float y1, float x2, float y2, float r) {
  return [=](float x, float y) {
    float dx = x2 - x1, dy = y2 - y1;
    float len2 = dx * dx + dy * dy;
    float t = len2 > 0 ? std::fmin(std::fmax(((x - x1) * dx + (y - y1) * dy) / len2, 0.f), 1.f) : 0;
    float px = x1 + t * dx - x, py = y1 + t * dy - y;
    return px * px + py * py <= r * r;
  };
}
Shape roundRect(float x0, float y0, float w, float h, float rad) {
  return [=](float x, float y) {
    float qx = std::fmax(std::fmax(x0 + rad - x, x - (x0 + w - rad)), 0.f);
    float qy = std::fmax(std::fmax(y0 + rad - y, y - (y0 + h - rad)), 0.f);
    return x >= x0 && x <= x0 + w && y >= y0 && y <= y0 + h && qx * qx + qy * qy <= rad * rad;
  };
}
Shape outline(const Shape& outer, const Shape& inner) {
  return [=](float x, float y) { return outer(x, y) && !inner(x, y); };
}
Shape roundRectLine(float x0, float y0, float w, float h, float rad, float t) {
  return outline(roundRect(x0, y0, w, h, rad), roundRect(x0 + t, y0 + t, w - 2 * t, h - 2 * t, std::fmax(rad - t, 0.f)));
}
Shape polygon(std::vector<std::pair<float, float>> pts) {
  return [=](float x, float y) {
    bool inside = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      auto [xi, yi] = pts[i];
      auto [xj, yj] = pts[j];
      if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
  };
}
Shape any(std::vector<Shape> shapes) {
  return [=](float x, float y) {
    for (const auto& s : shapes)
      if (s(x, y)) return true;
    return false;
  };
}

const Rgba GLYPH{0.86f, 0.89f, 0.93f, 1};
const Rgba GLYPH_ON{1, 1, 1, 1};
const Rgba HOVER_TILE{1, 1, 1, 0.16f};
const Rgba PRESS_TILE{0.16f, 0.45f, 0.87f, 1};
const Rgba MUTED{0.45f, 0.48f, 0.53f, 1};

// A glyph drawn into the frame at (ox, oy) of size w x h; `u` is the unit
// the glyphs are designed in (a tenth of the frame's shorter side).
using Glyph = std::function<Shape(float ox, float oy, float w, float h, float u)>;

// Three frames: the glyph alone, on a light tile, on the accent tile; without
// tiles, three equal muted frames (the separator).
bool buttonStrip(const std::string& path, int w, int h, const Glyph& glyph, bool tiles = true) {
  Canvas c(w, 3 * h);
  for (int f = 0; f < 3; ++f) {
    float oy = float(f * h);
    float u = std::fmin(w, h) / 10.f;
    if (tiles && f > 0)
      c.fill(roundRect(u * 0.6f, oy + u * 0.6f, w - u * 1.2f, h - u * 1.2f, u * 1.6f), f == 1 ? HOVER_TILE : PRESS_TILE,
             0, f * h, w, (f + 1) * h);
    Rgba colour = !tiles ? MUTED : f == 0 ? GLYPH : GLYPH_ON;
    c.fill(glyph(0, oy, float(w), float(h), u), colour, 0, f * h, w, (f + 1) * h);
  }
  return c.save(path);
}

// Speaker body for the volume buttons, left of centre.
Shape speaker(float cx, float cy, float u) {
  return any({roundRect(cx - 3.4f * u, cy - 1.1f * u, 1.4f * u, 2.2f * u, 0.25f * u),
              polygon({{cx - 2.2f * u, cy - 1.1f * u}, {cx - 0.3f * u, cy - 2.6f * u}, {cx - 0.3f * u, cy + 2.6f * u},
                       {cx - 2.2f * u, cy + 1.1f * u}})});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_images OUTPUT_DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto out = [&](const char* name) { return dir + "/" + name; };
  const float T = 0.5f;  // half the stroke width, in units
  bool ok = true;

  // Menu bar: 3:2 frames, Android's navigation glyphs; wide enough to spread
  // out under a portrait video, tall enough to read in a landscape column.
  const int MW = 144, MH = 96;
  ok &= buttonStrip(out("back.png"), MW, MH, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2, cy = oy + h / 2;
    float l = cx - 1.9f * u, r = cx + 1.9f * u, t = cy - 2.2f * u, b = cy + 2.2f * u;
    return any({capsule(l, cy, r, t, T * u), capsule(r, t, r, b, T * u), capsule(r, b, l, cy, T * u)});
  });
  ok &= buttonStrip(out("home.png"), MW, MH, [&](float ox, float oy, float w, float h, float u) {
    return ring(ox + w / 2, oy + h / 2, 2.3f * u, 2 * T * u);
  });
  ok &= buttonStrip(out("menu.png"), MW, MH, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2, cy = oy + h / 2;
    return any({capsule(cx - 2.3f * u, cy - 1.8f * u, cx + 2.3f * u, cy - 1.8f * u, T * u),
                capsule(cx - 2.3f * u, cy, cx + 2.3f * u, cy, T * u),
                capsule(cx - 2.3f * u, cy + 1.8f * u, cx + 2.3f * u, cy + 1.8f * u, T * u)});
  });

  // Side bar: square frames.
  const int S = 96;
  ok &= buttonStrip(out("power.png"), S, S, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2, cy = oy + h / 2 + 0.3f * u;
    Shape arc = ring(cx, cy, 2.4f * u, 2 * T * u);
    // The ring opens at the top where the bar stands.
    Shape gap = polygon({{cx, cy}, {cx - 2.2f * u, cy - 4 * u}, {cx + 2.2f * u, cy - 4 * u}});
    return any({outline(arc, gap), capsule(cx, cy - 3.3f * u, cx, cy - 0.9f * u, T * u)});
  });
  ok &= buttonStrip(out("volumeup.png"), S, S, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2 - 0.3f * u, cy = oy + h / 2;
    return any({speaker(cx, cy, u), capsule(cx + 1.3f * u, cy, cx + 3.7f * u, cy, T * u),
                capsule(cx + 2.5f * u, cy - 1.2f * u, cx + 2.5f * u, cy + 1.2f * u, T * u)});
  });
  ok &= buttonStrip(out("volumedown.png"), S, S, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2 - 0.3f * u, cy = oy + h / 2;
    return any({speaker(cx, cy, u), capsule(cx + 1.3f * u, cy, cx + 3.7f * u, cy, T * u)});
  });
  ok &= buttonStrip(out("inputswitch.png"), S, S, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2, cy = oy + h / 2;
    std::vector<Shape> parts{roundRectLine(cx - 3.4f * u, cy - 2.3f * u, 6.8f * u, 4.6f * u, 0.8f * u, 0.8f * u)};
    for (int row = 0; row < 2; ++row)
      for (int col = 0; col < 4; ++col)
        parts.push_back(roundRect(cx - 2.3f * u + col * 1.25f * u, cy - 1.3f * u + row * 1.1f * u, 0.8f * u, 0.65f * u,
                                  0.15f * u));
    parts.push_back(capsule(cx - 1.4f * u, cy + 1.2f * u, cx + 1.4f * u, cy + 1.2f * u, 0.35f * u));
    return any(parts);
  });
  ok &= buttonStrip(
      out("sepline.png"), S, S,
      [&](float ox, float oy, float w, float h, float u) {
        return capsule(ox + w / 2 - 2.5f * u, oy + h / 2, ox + w / 2 + 2.5f * u, oy + h / 2, 0.12f * u);
      },
      false);
  ok &= buttonStrip(out("set_virtualkey.png"), S, S, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2, cy = oy + h / 2;
    Shape body = any({roundRect(cx - 2.6f * u, cy - 1.7f * u, 5.2f * u, 3.1f * u, 1.2f * u),
                      disc(cx - 2.3f * u, cy + 0.6f * u, 1.5f * u), disc(cx + 2.3f * u, cy + 0.6f * u, 1.5f * u)});
    Shape inner = any({roundRect(cx - 1.9f * u, cy - 1.0f * u, 3.8f * u, 1.7f * u, 0.6f * u),
                       disc(cx - 2.3f * u, cy + 0.6f * u, 0.8f * u), disc(cx + 2.3f * u, cy + 0.6f * u, 0.8f * u),
                       roundRect(cx - 2.3f * u, cy - 1.0f * u, 4.6f * u, 1.6f * u, 0.5f * u)});
    // Cross on the left, two buttons on the right.
    Shape cross = any({capsule(cx - 2.9f * u, cy, cx - 1.5f * u, cy, 0.25f * u),
                       capsule(cx - 2.2f * u, cy - 0.7f * u, cx - 2.2f * u, cy + 0.7f * u, 0.25f * u)});
    return any({outline(body, inner), cross, disc(cx + 1.7f * u, cy + 0.2f * u, 0.35f * u),
                disc(cx + 2.6f * u, cy - 0.5f * u, 0.35f * u)});
  });
  ok &= buttonStrip(out("clear_virtualkey.png"), S, S, [&](float ox, float oy, float w, float h, float u) {
    float cx = ox + w / 2, cy = oy + h / 2 + 0.3f * u;
    return any({capsule(cx - 2.6f * u, cy - 2.4f * u, cx + 2.6f * u, cy - 2.4f * u, T * u),
                roundRect(cx - 0.9f * u, cy - 3.4f * u, 1.8f * u, 1.0f * u, 0.3f * u),
                roundRectLine(cx - 2.0f * u, cy - 1.6f * u, 4.0f * u, 4.6f * u, 0.6f * u, 0.8f * u),
                capsule(cx - 0.7f * u, cy - 0.6f * u, cx - 0.7f * u, cy + 2.0f * u, 0.25f * u),
                capsule(cx + 0.7f * u, cy - 0.6f * u, cx + 0.7f * u, cy + 2.0f * u, 0.25f * u)});
  });

  // Key-map items: round marks drawn over the video, translucent so the game
  // shows through.
  const int K = 100;
  auto item = [&](const char* name, Rgba edge, bool sight) {
    Canvas c(K, K);
    float m = K / 2.f;
    c.fill(disc(m, m, 46), Rgba{0.05f, 0.07f, 0.1f, 0.45f});
    c.fill(ring(m, m, 44, 4), edge);
    if (sight) {
      c.fill(ring(m, m, 18, 3), edge);
      c.fill(any({capsule(m, 10, m, 30, 1.5f), capsule(m, 70, m, 90, 1.5f), capsule(10, m, 30, m, 1.5f),
                  capsule(70, m, 90, m, 1.5f)}),
             edge);
    }
    return c.save(out(name));
  };
  ok &= item("keybutton.png", Rgba{0.92f, 0.94f, 0.97f, 0.9f}, false);
  ok &= item("quickviewbutton.png", Rgba{0.98f, 0.62f, 0.2f, 0.9f}, false);
  ok &= item("mousestick.png", Rgba{0.35f, 0.85f, 0.6f, 0.9f}, true);
  {
    Canvas c(K, K);
    c.fill(disc(K / 2.f, K / 2.f, 48), Rgba{0.16f, 0.45f, 0.87f, 0.85f});
    ok &= c.save(out("keyhint.png"));
  }

  // The backdrop while key maps are edited: a dimmed view with a faint grid
  // that helps place items.
  auto backdrop = [&](const char* name, int w, int h) {
    Canvas c(w, h);
    c.fill([](float, float) { return true; }, Rgba{0, 0, 0, 0.35f});
    const float step = 40, t = 0.5f;
    c.fill(
        [=](float x, float y) {
          float gx = std::fmod(x, step), gy = std::fmod(y, step);
          return gx < t || gx > step - t || gy < t || gy > step - t;
        },
        Rgba{1, 1, 1, 0.12f});
    c.fill(roundRectLine(2, 2, w - 4.f, h - 4.f, 10, 3), Rgba{0.16f, 0.45f, 0.87f, 0.9f});
    return c.save(out(name));
  };
  ok &= backdrop("keybuttonback_v.png", 360, 640);
  ok &= backdrop("keybuttonback_h.png", 640, 360);
  return ok ? 0 : 1;
}
