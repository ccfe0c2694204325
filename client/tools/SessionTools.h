#pragma once

// The window's key combinations (Shortcuts.h) turned into actions, and the
// red mark shown while a recording runs. Main thread only.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/events/IEventCallback.h"
#include "client/tools/Shortcuts.h"
#include "client/view/GraphicItem.h"

namespace tavrin {

class FileDrop;
class Recorder;

// First among the window's callbacks: takes the modifier and every key
// pressed while it is held (their releases too), and typed text meanwhile.
class ShortcutHandler : public IEventCallback {
 public:
  using Action = std::function<void(ShortcutAction)>;
  ShortcutHandler(ShortcutModifier modifier, Action action);

  bool onKey(uint32_t type, int32_t key) override;
  bool onTextInput(char firstByte) override;
  bool onWindowEvent(int eventId, int data1, int data2) override;

 private:
  ShortcutModifier modifier_;
  Action action_;
  bool held_ = false;
  std::set<int32_t> taken_;  // keys pressed with the modifier, until released
};

// A small red mark in the video's top-left corner while `recorder` records.
// Drawn or asked for news every frame, it also calls `poll` on the main
// thread (notices from other threads wait for it).
class RecordingMark : public GraphicItem {
 public:
  RecordingMark(Recorder& recorder, std::function<void()> poll);

  bool init(SDL_Renderer* renderer, int width, int height) override;
  void uninit() override {}
  void rotate(int) override {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  void render(const SDL_Rect& destination) override;
  bool hasNews() override;

 private:
  Recorder& recorder_;
  std::function<void()> poll_;
  SDL_Renderer* renderer_ = nullptr;
  int width_ = 0, height_ = 0;
  bool drawnRecording_ = false;
};

}  // namespace tavrin

struct AVFrame;

namespace tavrin {

// The tools of one session, wired by the player: the recorder, the key
// combinations and what they do. Reads its choices from the environment the
// launcher gives the client: TAVRIN_SHORTCUT_MOD (the modifier) and
// TAVRIN_RECORD (a file to record into from the start).
class SessionToolbox {
 public:
  struct Hooks {
    std::function<const AVFrame*()> shownPicture;     // null before the first picture
    std::function<void(const std::string&)> notice;   // a short text over the video
    std::function<void()> toggleFullscreen;
  };
  SessionToolbox();
  ~SessionToolbox();
  void setHooks(Hooks hooks) { hooks_ = std::move(hooks); }

  Recorder& recorder() { return *recorder_; }
  IEventCallback& shortcuts() { return *shortcuts_; }
  // The layer showing the recording mark; it refers to this toolbox's recorder.
  std::unique_ptr<GraphicItem> makeRecordingMark();

  void act(ShortcutAction action);
  // Saves the shown picture into the pictures folder; the notice's text.
  std::string screenshot();
  // Starts a recording into the videos folder, or stops the one running;
  // the notice's text.
  std::string toggleRecording();
  // Ends a running recording and waits for drops still running (the
  // session ends).
  void stop();

  // Files dropped on the window go to the phone with `adbTool` when
  // `overUsb`: SDL's drop events are watched as SDL queues them.
  void enableDrops(const std::string& adbTool, bool overUsb);

  // A notice from any thread, shown on the main thread at the next frame.
  void postNotice(const std::string& text);
  // Main thread: a failed recording's notice and the posted ones.
  void poll();

 private:
  std::unique_ptr<Recorder> recorder_;
  std::unique_ptr<ShortcutHandler> shortcuts_;
  std::unique_ptr<FileDrop> drops_;
  Hooks hooks_;
  std::mutex noticeLock_;
  std::vector<std::string> notices_;  // guarded by noticeLock_
};

}  // namespace tavrin
