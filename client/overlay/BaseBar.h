#pragma once

#include <memory>
#include <vector>

#include <SDL.h>

#include "client/events/IEventCallback.h"
#include "client/overlay/Button.h"
#include "client/view/GraphicItem.h"
#include "platform/SdlHandles.h"

namespace tavrin {

class MessageBoard;
class PhoneController;

// A bar of image buttons beside the video: it draws its buttons into a
// texture of its own, copies that into the rectangle the renderer gives it,
// and lays the buttons out in a column or a row with the phone's
// orientation. Mouse positions arrive in the renderer's logical coordinates.
class BaseBar : public GraphicItem, public IEventCallback {
 public:
  ~BaseBar() override;
  BaseBar(const BaseBar&) = delete;
  BaseBar& operator=(const BaseBar&) = delete;

  bool init(SDL_Renderer* renderer, int width, int height) override;
  void uninit() override;
  void rotate(int orientation) override;
  int width() const override { return width_; }
  int height() const override { return height_; }
  void render(const SDL_Rect& target) override;
  // A bar looks the same until a button changes state or the bar turns.
  bool hasNews() override { return changed_; }

  bool onMouse(uint32_t type, uint32_t button, int clicks, int x, int y) override;

  size_t buttonCount() const { return entries_.size(); }
  const Button& button(size_t index) const { return entries_[index].button; }

 protected:
  // What a press on a button does.
  enum class Action { PhoneKey, KeyboardForward, KeymapEdit, KeymapClear, None };
  struct Entry {
    const char* image;
    Action action;
    int32_t key;    // the Linux key code of a PhoneKey button
    bool hovers;    // takes part in hovering
    ImageButton button;
  };

  BaseBar(PhoneController& controller, MessageBoard& board);
  void addButton(const char* image, Action action, int32_t key, bool hovers);
  Entry& entry(size_t index) { return entries_[index]; }

  virtual void drawButtons();
  virtual bool loadButtons();
  virtual void swapSize(int orientation) = 0;
  virtual bool recreateTexture();
  virtual void layoutPortrait() = 0;
  virtual void layoutLandscape() = 0;
  virtual void toLocal(int& x, int& y) const;
  // Carries out a pressed button's action.
  virtual void act(Entry& entry);

  // Places the buttons in `order` one after another along a column (or a
  // row), each `along` long and `across` wide, centred in the bar.
  void placeInLine(const std::vector<size_t>& order, bool column, int along, int across);

  SDL_Renderer* renderer_ = nullptr;
  int width_ = 0, height_ = 0;
  int originX_ = 0, originY_ = 0;
  PhoneController& controller_;
  MessageBoard& board_;  // tooltips and notices
  bool changed_ = true;  // since the last render

 private:
  SdlTexture texture_;
  std::vector<Entry> entries_;
};

}  // namespace tavrin
