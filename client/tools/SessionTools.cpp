/*
 * ShortcutHandler keeps the modifier key and every key pressed while it is held out of the other
 * callbacks, and turns the first press of each into an action. SessionToolbox owns the recorder,
 * that handler and, once drops are enabled, a FileDrop, and carries out the actions through the
 * player's hooks. Notices from other threads only wait in a locked queue. poll delivers them, with
 * any recording failure, on the main thread. RecordingMark calls poll every frame, so notices
 * appear without other calls.
 */
#include "client/tools/SessionTools.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "client/tools/FileDrop.h"
#include "client/tools/Recorder.h"
#include "client/tools/Screenshot.h"
#include "platform/Log.h"

namespace tavrin {

ShortcutHandler::ShortcutHandler(ShortcutModifier modifier, Action action)
    : modifier_(modifier), action_(std::move(action)) {}

bool ShortcutHandler::onKey(uint32_t type, int32_t key) {
  const bool down = type == SDL_KEYDOWN;
  // The modifier's own press and release are consumed too, and they only change `held_`.
  if (key == modifier_.key) {
    held_ = down;
    return true;
  }
  // Every key pressed while the modifier is held is consumed, mapped or not. Its key code stays in
  // `taken_` until it is released.
  if (held_ && down) {
    // Auto-repeat sends more presses: act on the first only.
    if (taken_.insert(key).second) {
      ShortcutAction action = shortcutAction(key);
      if (action != ShortcutAction::None && action_) action_(action);
    }
    return true;
  }
  // A key pressed with the modifier is consumed on release even after the modifier went up first:
  // Super down, S down, Super up, S up swallows all four.
  if (!down && taken_.erase(key) > 0) return true;
  return false;
}

// Text typed while the modifier is held is swallowed with its key.
bool ShortcutHandler::onTextInput(char) { return held_; }

bool ShortcutHandler::onWindowEvent(int eventId, int, int) {
  // The modifier's release may happen in another window.
  if (eventId == SDL_WINDOWEVENT_FOCUS_LOST) {
    held_ = false;
    taken_.clear();
  }
  // Always false, so the window's other callbacks still see every window event.
  return false;
}

RecordingMark::RecordingMark(Recorder& recorder, std::function<void()> poll)
    : recorder_(recorder), poll_(std::move(poll)) {}

bool RecordingMark::init(SDL_Renderer* renderer, int width, int height) {
  renderer_ = renderer;
  width_ = width;
  height_ = height;
  return true;
}

bool RecordingMark::hasNews() {
  if (poll_) poll_();
  // Asking for news also runs poll first, so queued notices go out even on frames that nothing
  // else redraws.
  return recorder_.recording() != drawnRecording_;
}

void RecordingMark::render(const SDL_Rect& destination) {
  if (poll_) poll_();
  drawnRecording_ = recorder_.recording();
  if (!drawnRecording_ || !renderer_) return;
  // About 1/40 of the shorter side of the video, in its logical pixels.
  const int side = std::max(8, std::min(destination.w, destination.h) / 40);
  SDL_Rect mark{destination.x + side, destination.y + side, side, side};
  SDL_SetRenderDrawColor(renderer_, 230, 30, 30, 255);
  SDL_RenderFillRect(renderer_, &mark);
}

}  // namespace tavrin

namespace tavrin {
namespace {

std::string joined(const std::vector<std::string>& files) {
  std::string text;
  // Example: {"a.mkv", "a-2.mkv"} gives "a.mkv, a-2.mkv".
  for (const auto& f : files) text += (text.empty() ? "" : ", ") + f;
  return text;
}

}  // namespace

SessionToolbox::SessionToolbox() : recorder_(std::make_unique<Recorder>()) {
  const char* name = std::getenv("TAVRIN_SHORTCUT_MOD");
  auto modifier = shortcutModifier(name);
  // A null or empty variable already maps to left Super, so only an unknown, non-empty name
  // reaches the log.
  if (!modifier) {
    logFileLine("TavrinMirrorClient", "shortcuts: unknown modifier \"%s\", left Super used", name);
    modifier = shortcutModifier(nullptr);
  }
  shortcuts_ = std::make_unique<ShortcutHandler>(*modifier, [this](ShortcutAction a) { act(a); });
  // An empty TAVRIN_RECORD counts as unset.
  if (const char* file = std::getenv("TAVRIN_RECORD"); file && *file) {
    if (!recorder_->start(file))
      logFileLine("TavrinMirrorClient", "record: %s is neither .mkv nor .mp4; not recording", file);
  }
}

std::unique_ptr<GraphicItem> SessionToolbox::makeRecordingMark() {
  // The mark calls back into this toolbox and refers to its recorder, so the toolbox must outlive
  // the mark.
  return std::make_unique<RecordingMark>(*recorder_, [this] { poll(); });
}

namespace {

// SDL calls it for every event it queues, on the thread pumping events (the
// main loop's).
int watchDrops(void* drops, SDL_Event* event) {
  if (event->type == SDL_DROPFILE && event->drop.file) static_cast<FileDrop*>(drops)->onDropFile(event->drop.file);
  return 1;
}

}  // namespace

SessionToolbox::~SessionToolbox() { stop(); }

void SessionToolbox::enableDrops(const std::string& adbTool, bool overUsb) {
  // The old watch is removed before the old FileDrop is destroyed, so SDL is never left calling it
  // with a freed object.
  if (drops_) SDL_DelEventWatch(watchDrops, drops_.get());
  drops_ = std::make_unique<FileDrop>(adbTool, overUsb, [this](const std::string& text) { postNotice(text); });
  SDL_AddEventWatch(watchDrops, drops_.get());
}

// May run on FileDrop's thread; it only logs and queues, and hooks_.notice is called only from
// poll on the main thread.
void SessionToolbox::postNotice(const std::string& text) {
  logFileLine("TavrinMirrorClient", "notice: %s", text.c_str());
  std::lock_guard lock(noticeLock_);
  notices_.push_back(text);
}

void SessionToolbox::poll() {
  // `failed_` is atomic and cheap to check each frame; the reason is then read under the
  // recorder's lock, and the flag is cleared so the notice appears once.
  if (recorder_->failed()) {
    std::string why = recorder_->failure();
    recorder_->acknowledgeFailure();
    logFileLine("TavrinMirrorClient", "record: stopped: %s", why.c_str());
    if (hooks_.notice) hooks_.notice("Recording stopped: " + why);
  }
  std::vector<std::string> texts;
  {
    std::lock_guard lock(noticeLock_);
    // The queue is swapped out under the lock, so the hook runs without holding it. Every notice
    // was already logged in postNotice.
    texts.swap(notices_);
  }
  // The board shows one message at a time: the latest.
  if (!texts.empty() && hooks_.notice) hooks_.notice(texts.back());
}

void SessionToolbox::act(ShortcutAction action) {
  std::string text;
  switch (action) {
    case ShortcutAction::Screenshot: text = screenshot(); break;
    case ShortcutAction::Record: text = toggleRecording(); break;
    case ShortcutAction::Fullscreen:
      if (hooks_.toggleFullscreen) hooks_.toggleFullscreen();
      break;
    case ShortcutAction::None: break;
  }
  if (!text.empty() && hooks_.notice) hooks_.notice(text);
}

std::string SessionToolbox::screenshot() {
  const AVFrame* picture = hooks_.shownPicture ? hooks_.shownPicture() : nullptr;
  if (!picture) return "No picture to save yet";
  // The pictures folder is looked up at each shot, which can take up to two seconds when
  // xdg-user-dir hangs.
  const std::string path = datedFileName(userFolder("PICTURES"), std::time(nullptr), ".png");
  std::string error;
  if (!savePicturePng(picture, path, &error)) return "Screenshot not saved: " + error;
  logFileLine("TavrinMirrorClient", "screenshot: %s", path.c_str());
  return "Screenshot saved: " + path;
}

std::string SessionToolbox::toggleRecording() {
  if (recorder_->recording()) {
    auto files = recorder_->stop();
    if (files.empty()) return "Recording stopped before a key frame came: nothing saved";
    logFileLine("TavrinMirrorClient", "record: saved %s", joined(files).c_str());
    return "Recording saved: " + joined(files);
  }
  const std::string path = datedFileName(userFolder("VIDEOS"), std::time(nullptr), ".mkv");
  // The path always ends in ".mkv", which supportedName accepts, so start's result is not checked.
  recorder_->start(path);
  return "Recording into " + path;
}

void SessionToolbox::stop() {
  // The watch goes before the FileDrop, whose destructor then waits for drops still being sent.
  if (drops_) SDL_DelEventWatch(watchDrops, drops_.get());
  drops_.reset();
  auto files = recorder_->stop();
  if (!files.empty()) logFileLine("TavrinMirrorClient", "record: saved %s", joined(files).c_str());
}

}  // namespace tavrin
