/*
 * Checks that dispatchEvent sends SDL events to the right receivers and that replaceUserEvent
 * collapses repeated user events. Window records each window-level call it gets and Recorder each
 * callback call, both as strings, so every test compares the logs with an expected sequence. The
 * third test runs SDL's real event queue, so it starts and shuts down the events subsystem itself.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/events/EventDispatch.h"
#include "client/events/UserEvents.h"

using namespace tavrin;

namespace {

struct Window : IWindowEventTarget {
  std::vector<std::string> log;
  void onQuitEvent() override { log.push_back("quit"); }
  void onOwnWindowEvent(int id, int d1, int d2) override {
    log.push_back("window " + std::to_string(id) + " " + std::to_string(d1) + "x" + std::to_string(d2));
  }
  void onJoystickAdded() override { log.push_back("joystick"); }
  void onRotation(int r) override { log.push_back("rotation " + std::to_string(r)); }
  void onWarpMouse(int x, int y) override { log.push_back("warp " + std::to_string(x) + "," + std::to_string(y)); }
  void onStreamClosed() override { log.push_back("stream closed"); }
};

// consumeKeys is what onKey returns; onMouse and onUserEvent always return false, so only keys can
// end the walk over the callbacks here.
struct Recorder : IEventCallback {
  Recorder(std::string name, std::vector<std::string>& log, bool consumeKeys)
      : name(std::move(name)), log(log), consumeKeys(consumeKeys) {}
  bool onKey(uint32_t, int32_t sym) override {
    log.push_back(name + " key " + std::to_string(sym));
    return consumeKeys;
  }
  bool onMouse(uint32_t type, uint32_t button, int clicks, int x, int y) override {
    log.push_back(name + " mouse " + std::to_string(type) + " " + std::to_string(button) + " " +
                  std::to_string(clicks) + " " + std::to_string(x) + "," + std::to_string(y));
    return false;
  }
  bool onUserEvent(int32_t code, intptr_t d1, intptr_t) override {
    log.push_back(name + " user " + std::to_string(code) + " " + std::to_string(d1));
    return false;
  }
  std::string name;
  std::vector<std::string>& log;
  bool consumeKeys;
};

// Only data1 is set; data2 stays zero from SDL_zero, which is why the warp below logs its y as 0.
SDL_Event userEvent(int32_t code, intptr_t d1) {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_USEREVENT;
  e.user.code = code;
  e.user.data1 = reinterpret_cast<void*>(d1);
  return e;
}

}  // namespace

// b consumes the key, so c is never asked and the log holds a and b only; 113 is the value of
// SDLK_q.
TEST(EventDispatch, ConsumedKeyStopsTheWalkUserEventsReachAll) {
  Window window;
  std::vector<std::string> log;
  Recorder a("a", log, false), b("b", log, true), c("c", log, false);
  std::vector<IEventCallback*> callbacks{&a, &b, &c};

  SDL_Event key;
  SDL_zero(key);
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_q;
  dispatchEvent(key, window, callbacks);
  EXPECT_EQ(log, (std::vector<std::string>{"a key 113", "b key 113"}));

  log.clear();
  // Rotation and stream-closed reach the window's own handlers and also every callback's
  // onUserEvent, which logs them by their numbers 1026 and 1025 with data1.
  dispatchEvent(userEvent(EVT_ROTATION, 1), window, callbacks);
  dispatchEvent(userEvent(EVT_STREAM_CLOSED, 1), window, callbacks);
  EXPECT_EQ(window.log, (std::vector<std::string>{"rotation 1", "stream closed"}));
  EXPECT_EQ(log, (std::vector<std::string>{"a user 1026 1", "b user 1026 1", "c user 1026 1",
                                           "a user 1025 1", "b user 1025 1", "c user 1025 1"}));
}

// Quit and the resize appear in the window log, 5 being SDL_WINDOWEVENT_RESIZED; the mouse events
// reach the callback as type 1025 for button down and 1027 for the wheel, whose button and clicks
// are 0 and whose x,y carry the scroll amounts.
TEST(EventDispatch, WindowPartsAndMouseArguments) {
  Window window;
  std::vector<std::string> log;
  Recorder a("a", log, false);
  std::vector<IEventCallback*> callbacks{&a};
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_QUIT;
  dispatchEvent(e, window, callbacks);
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_RESIZED;
  e.window.data1 = 800;
  e.window.data2 = 600;
  dispatchEvent(e, window, callbacks);
  dispatchEvent(userEvent(EVT_WARP_MOUSE, 5), window, callbacks);
  SDL_zero(e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 2;
  e.button.x = 10;
  e.button.y = 20;
  dispatchEvent(e, window, callbacks);
  SDL_zero(e);
  e.type = SDL_MOUSEWHEEL;
  e.wheel.x = 0;
  e.wheel.y = -1;
  dispatchEvent(e, window, callbacks);
  EXPECT_EQ(window.log, (std::vector<std::string>{"quit", "window 5 800x600", "warp 5,0"}));
  EXPECT_EQ(log, (std::vector<std::string>{"a user 1031 5", "a mouse 1025 1 2 10,20", "a mouse 1027 0 0 0,-1"}));
}

// A flood of rotations leaves one event, the latest; other events stay in
// their order.
TEST(UserEvents, NewerRotationReplacesOneNotYetHandled) {
  ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
  // Drops whatever is already queued so only this test's user events are counted.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ASSERT_TRUE(pushUserEvent(EVT_KEYBOARD_FORWARD, 1, 0));
  // Each push must succeed; since every call first drops the waiting rotation, the queue holds at
  // most one rotation instead of 100000.
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(replaceUserEvent(EVT_ROTATION, i % 4, 0)) << i;
  ASSERT_TRUE(pushUserEvent(EVT_MOUSE_FORWARD, 1, 0));
  // This last rotation, 2, ends up after the mouse-forward event: replacing removes the waiting
  // one and queues the new one at the end.
  ASSERT_TRUE(replaceUserEvent(EVT_ROTATION, 2, 0));
  std::vector<std::pair<int32_t, intptr_t>> queued;
  SDL_Event e;
  // Other event types SDL may post are skipped; only user events are compared.
  while (SDL_PollEvent(&e))
    if (e.type == SDL_USEREVENT) queued.emplace_back(e.user.code, reinterpret_cast<intptr_t>(e.user.data1));
  EXPECT_EQ(queued, (std::vector<std::pair<int32_t, intptr_t>>{
                        {EVT_KEYBOARD_FORWARD, 1}, {EVT_MOUSE_FORWARD, 1}, {EVT_ROTATION, 2}}));
  SDL_Quit();
}
