#pragma once

#include <array>

#include "client/keymap/ControlItem.h"
#include "client/keymap/TextImage.h"
#include "client/keymap/TouchCircle.h"

namespace tavrin {

// A point in view coordinates.
struct ItemPoint {
  int32_t x = 0, y = 0;
};

// A circle in view coordinates.
struct ItemCircle {
  int32_t x = 0, y = 0, radius = 0;
};

// The keys of a cross key's four directions.
struct CrossKeys {
  int32_t up = 0, down = 0, left = 0, right = 0;
};

// Four keyboard keys drive an eight-way stick: a direction drags the finger
// from the centre out to that direction's point on a 150-unit circle,
// changing keys slides it along, letting go lifts it.
class CrossKey : public PictureItem {
 public:
  static constexpr int32_t RADIUS = 150;

  // The finger's last position and whether a direction is held, shared by
  // every cross key that is given the same state (the program has one).
  struct Shared {
    int32_t lastX = 0, lastY = 0;
    bool positioned = false;  // lastX, lastY set from the first cross key's centre
    bool active = false;
  };
  static Shared& processShared();

  CrossKey(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, ItemPoint centre, Size size,
           CrossKeys keys, Shared& shared = processShared());

  // Index into points(): 0 right, then counter-clockwise in 45° steps; -1
  // for no direction (nothing held, or keys that contradict each other).
  static int direction(bool up, bool down, bool left, bool right);

  int32_t code() const { return circle_.identifier; }
  int32_t upCode() const { return keys_.up; }
  int32_t downCode() const { return keys_.down; }
  int32_t leftCode() const { return keys_.left; }
  int32_t rightCode() const { return keys_.right; }
  const std::array<std::array<int32_t, 2>, 8>& points() const { return points_; }
  const TouchCircle& circle() const { return circle_; }

  bool setPosition(int32_t x, int32_t y) override;
  void onKeyboardState(KeyboardState state) override;

 private:
  void computePoints();

  CrossKeys keys_;
  std::array<std::array<int32_t, 2>, 8> points_{};
  TouchCircle circle_;
  Shared& shared_;
};

// An analogue stick of the game controller drives a finger inside a circle
// around the item.
class JoyStick : public PictureItem {
 public:
  static constexpr int32_t AXIS_MAX = 32767;

  // The last axis values and whether the stick is off rest, shared by the
  // items on the same pair of axes.
  struct Shared {
    int32_t lastX = 0, lastY = 0;
    bool active = false;
  };
  // One per pair of axes (which 0 and 1): a left and a right stick moved
  // together must not mix their values.
  static std::array<Shared, 2>& processShared();

  // which 0: axes 0 (x) and 1 (y); which 1: axes 2 and 3.
  JoyStick(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y, int32_t width,
           int32_t height, int32_t radius, int32_t which, std::array<Shared, 2>& shared = processShared());

  int32_t code() const { return circle_.identifier; }
  int32_t radius() const { return circle_.radius; }
  int32_t which() const { return which_; }
  const TouchCircle& circle() const { return circle_; }

  bool setPosition(int32_t x, int32_t y) override;
  void onJoystickAxis(int32_t joystickIndex, int axis, uint16_t value) override;

 private:
  int32_t which_;
  int xAxis_, yAxis_;
  int32_t stickX_, stickY_;
  double scale_;
  TouchCircle circle_;
  Shared& shared_;
};

// Mouse movement inside a source circle drives a finger inside a target
// circle while the item's key or mouse button is held. Shown at the target.
class MouseStick : public PictureItem {
 public:
  // srcR must not be 0 (the key-map reader refuses such a record).
  // Shown at the target's centre.
  MouseStick(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, ItemCircle source, ItemCircle target,
             Size size);

  int32_t code() const { return circle_.identifier; }
  int32_t srcX() const { return srcX_; }
  int32_t srcY() const { return srcY_; }
  int32_t srcR() const { return srcR_; }
  int32_t dstR() const { return circle_.radius; }
  const TouchCircle& circle() const { return circle_; }

  // Source point to target point.
  void map(int32_t x, int32_t y, int32_t& outX, int32_t& outY) const;

  bool setPosition(int32_t x, int32_t y) override;
  // A key passes (0, 0): the finger starts at the target centre.
  void press(int32_t x, int32_t y) override;
  void release(int32_t x, int32_t y) override;
  void move(int32_t x, int32_t y) override;

 private:
  int32_t srcX_, srcY_, srcR_;
  int32_t dstX_, dstY_;
  double scale_;
  TouchCircle circle_;
};

// Mouse-look: the finger follows the mouse inside a circle around the sight;
// when the mouse leaves the circle the finger is lifted, the pointer is
// warped back to the centre and a new drag starts there. The right button
// switches aiming off and on, handing the mouse back to plain forwarding.
class FrontSight : public PictureItem {
 public:
  FrontSight(SDL_Renderer* renderer, VirtualTouchDevice* device, int32_t code, int32_t x, int32_t y,
             int32_t radius, int32_t width, int32_t height);
  // Lifts the finger when it is down.
  ~FrontSight() override;

  int32_t code() const { return code_; }
  int32_t radius() const { return radius_; }
  bool enabled() const { return enabled_; }

  void onMouseEvent(uint32_t eventType, uint32_t button, int32_t x, int32_t y) override;

 private:
  void aim(int32_t x, int32_t y);

  bool enabled_ = true;
  bool started_ = false;
  int32_t code_;
  int32_t radius_;
  VirtualTouchDevice* device_;
};

}  // namespace tavrin
