#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <memory>

namespace tavrin {

// Owning handles of SDL objects, each released by SDL's own call. A texture
// must go before the renderer that made it.
namespace sdl_release {
struct Texture {
  void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
};
struct Surface {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
struct Renderer {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
struct Window {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct Font {
  void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
}  // namespace sdl_release

using SdlTexture = std::unique_ptr<SDL_Texture, sdl_release::Texture>;
using SdlSurface = std::unique_ptr<SDL_Surface, sdl_release::Surface>;
using SdlRenderer = std::unique_ptr<SDL_Renderer, sdl_release::Renderer>;
using SdlWindow = std::unique_ptr<SDL_Window, sdl_release::Window>;
using TtfFont = std::unique_ptr<TTF_Font, sdl_release::Font>;

}  // namespace tavrin
