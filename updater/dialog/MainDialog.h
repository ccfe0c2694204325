#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "platform/SdlHandles.h"
#include "updater/dialog/DialogModel.h"

namespace tavrin {

class CFileDownloadMaster;
class CInstallMaster;
class MessageLoop;

// The updater's progress window: a white page with the title text and the
// banner, the status line and a progress bar, and a grey button strip with
// the cancel button. Runs on the main thread and drains the loop: the
// engine's messages and the closures of the objects that live on this
// thread. The bar follows the bytes as they arrive. Cancel (enabled while a
// download runs; a click, C or Return) ends the run with quit code 1, the
// close box or Escape with 2: the downloads stop where they are, to resume
// next time, and nothing is installed. The stall timer asks whether to go
// on when nothing arrived for a minute.
class CMainDialog {
 public:
  // Client size: the dialog's 332 x 204 units in its 8-point font.
  static constexpr int WIDTH = 498;
  static constexpr int HEIGHT = 332;
  static constexpr int BANNER_W = 471;
  static constexpr int BANNER_H = 184;

  CMainDialog(MessageLoop& loop, CFileDownloadMaster& downloads, CInstallMaster& installs);
  ~CMainDialog();
  CMainDialog(const CMainDialog&) = delete;
  CMainDialog& operator=(const CMainDialog&) = delete;

  // The window, hidden. Without a display there is none, and the run goes
  // on without it.
  bool Create();
  void Show();
  void StartStallTimer();
  // Until a quit code; returns it.
  int Run();
  void Destroy();

  const DialogModel& model() const { return model_; }

 private:
  using Texture = SdlTexture;
  struct Text {
    Texture texture;
    int w = 0, h = 0;
  };

  void onMessage(const DialogMessage& message);
  void handleEvent(const SDL_Event& e);
  void checkStall();
  void render();
  void drawText(TTF_Font* font, const std::string& text, SDL_Color color, int x, int y, int maxWidth = 0);
  Text& text(TTF_Font* font, const std::string& s, SDL_Color color);
  void drawProgress(const SDL_Rect& r);
  void drawButton(const SDL_Rect& r, const std::string& label, bool enabled);
  // The running download's bytes, as a progress message when its share moved.
  void pollProgress();
  bool cancelEnabled() const;
  void cancel();
  SDL_Rect cancelRect() const { return {WIDTH - 86, HEIGHT - 32, 75, 23}; }
  static int64_t nowSeconds();

  MessageLoop& loop_;
  CFileDownloadMaster& downloads_;
  CInstallMaster& installs_;
  DialogModel model_;
  bool sdlStarted_ = false;
  bool ttfStarted_ = false;
  SdlWindow window_;
  SdlRenderer renderer_;
  TtfFont boldFont_;
  TtfFont font_;
  TtfFont bannerFont_;
  Texture banner_;
  std::map<std::string, Text> texts_;
  double shownProgress_ = 0;  // eases towards the model's value
  std::chrono::steady_clock::time_point lastFrame_;
  bool dirty_ = true;
  bool cancelDown_ = false;  // pressed on Cancel, not yet released
  bool cancelShownEnabled_ = false;
};

}  // namespace tavrin
