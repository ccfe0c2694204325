#include "client/events/UserEvents.h"

#include <SDL.h>

namespace tavrin {

bool pushUserEvent(int32_t code, intptr_t data1, intptr_t data2) {
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_USEREVENT;
  event.user.code = code;
  event.user.data1 = reinterpret_cast<void*>(data1);
  event.user.data2 = reinterpret_cast<void*>(data2);
  return SDL_PushEvent(&event) == 1;
}

bool replaceUserEvent(int32_t code, intptr_t data1, intptr_t data2) {
  // SDL holds its queue's lock while filtering, so a waiting event is either
  // removed here or already taken by the main thread, never both.
  SDL_FilterEvents(
      [](void* wanted, SDL_Event* event) -> int {
        return !(event->type == SDL_USEREVENT && event->user.code == *static_cast<int32_t*>(wanted));
      },
      &code);
  return pushUserEvent(code, data1, data2);
}

}  // namespace tavrin
