/*
 * Drives the progress window on the main thread. Run() goes round SDL events, the message loop's
 * queue, a direct poll of the download bytes and the stall check, and redraws only when something
 * changed or the bar is still easing. Messages pass through onMessage into DialogModel, which
 * holds every shown text and the quit code; the window only mirrors it. Without a display Create()
 * leaves no window or renderer, and the same loop runs with hiding and drawing skipped. Rendered
 * strings are kept as cached textures.
 */
#include "updater/dialog/MainDialog.h"

#include <SDL_image.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/ProgramPath.h"
#include "platform/Log.h"
#include "platform/display/VideoDriver.h"
#include "platform/messagebox/MessageBox.h"
#include "updater/base/MessageLoop.h"
#include "updater/base/Strings.h"
#include "updater/download/FileDownloadMaster.h"
#include "updater/install/InstallMaster.h"

namespace tavrin {

namespace {

constexpr SDL_Color WHITE{255, 255, 255, 255};
constexpr SDL_Color TEXT{32, 32, 32, 255};
constexpr SDL_Color STATUS{68, 68, 68, 255};
constexpr SDL_Color DISABLED{160, 160, 160, 255};
constexpr SDL_Color BAR{64, 215, 67, 255};
constexpr SDL_Color STRIP{240, 240, 240, 255};
constexpr int STRIP_H = 40;
constexpr char LOG_TAG[] = "TavrinUpdate";
const char* const SYSTEM_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// An empty path counts as missing without calling stat.
bool exists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

void setColor(SDL_Renderer* r, SDL_Color c, Uint8 alpha = 255) { SDL_SetRenderDrawColor(r, c.r, c.g, c.b, alpha); }

void fill(SDL_Renderer* r, SDL_Color c, int x, int y, int w, int h) {
  setColor(r, c);
  SDL_Rect rect{x, y, w, h};
  SDL_RenderFillRect(r, &rect);
}

}  // namespace

// The model is built with the current time, so the first stall is measured from the dialog's
// creation.
CMainDialog::CMainDialog(MessageLoop& loop, CFileDownloadMaster& downloads, CInstallMaster& installs)
    : loop_(loop), downloads_(downloads), installs_(installs), model_(nowSeconds()) {}

CMainDialog::~CMainDialog() { Destroy(); }

int64_t CMainDialog::nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool CMainDialog::Create() {
  // A click on Cancel counts even when it is what brings the window forward.
  SDL_SetHintWithPriority(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1", SDL_HINT_DEFAULT);
  // No display: the run goes on without a window, as an unattended update
  // would; questions then go to standard error.
  if (!startVideoOnRealDisplay()) return true;
  sdlStarted_ = true;
  // From here on each failure returns false and leaves whatever was started for Destroy, which the
  // destructor also runs; the two flags tell it which libraries to quit.
  if (TTF_Init() != 0) return false;
  ttfStarted_ = true;
  window_.reset(SDL_CreateWindow(STR_PRODUCT, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, WIDTH, HEIGHT,
                                 SDL_WINDOW_HIDDEN));
  if (!window_) return false;
  // A vsync renderer paces the frames; when it cannot be made, a software renderer is tried.
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_PRESENTVSYNC));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) return false;
  SDL_SetRenderDrawBlendMode(renderer_.get(), SDL_BLENDMODE_BLEND);

  // The bundled font is used if present, else the system font. All three sizes come from the same
  // file, and any that fails to open ends Create.
  std::string fontPath = programPath("Data/font.ttf");
  if (!exists(fontPath)) fontPath = SYSTEM_FONT;
  boldFont_.reset(TTF_OpenFont(fontPath.c_str(), 15));
  font_.reset(TTF_OpenFont(fontPath.c_str(), 13));
  bannerFont_.reset(TTF_OpenFont(fontPath.c_str(), 17));
  if (!boldFont_ || !font_ || !bannerFont_) return false;
  TTF_SetFontStyle(boldFont_.get(), TTF_STYLE_BOLD);
  TTF_SetFontHinting(font_.get(), TTF_HINTING_LIGHT);
  TTF_SetFontHinting(boldFont_.get(), TTF_HINTING_LIGHT);

  // Banner and icon are optional: a missing image leaves them out, and render() then skips the
  // banner's two text lines too.
  IMG_Init(IMG_INIT_PNG);
  if (SdlSurface banner{IMG_Load(programPath("Data/update_banner.png").c_str())})
    banner_.reset(SDL_CreateTextureFromSurface(renderer_.get(), banner.get()));
  if (SdlSurface icon{IMG_Load(programPath("Data/icon.png").c_str())}) SDL_SetWindowIcon(window_.get(), icon.get());
  // Without this, the first frame would measure its time step from the clock's epoch, and the step
  // clamp would make the bar jump straight to its value.
  lastFrame_ = std::chrono::steady_clock::now();
  return true;
}

// The model becomes visible even without a window, so Run's pump timeout and its redraw test
// follow it either way.
void CMainDialog::Show() {
  model_.setVisible(true);
  if (window_) {
    SDL_ShowWindow(window_.get());
    SDL_RaiseWindow(window_.get());
  }
  dirty_ = true;
}

void CMainDialog::StartStallTimer() { model_.startStallTimer(nowSeconds()); }

// Can run more than once (explicitly, then from the destructor); clearing the flags makes each
// library quit only once.
void CMainDialog::Destroy() {
  texts_.clear();
  banner_.reset();
  boldFont_.reset();
  font_.reset();
  bannerFont_.reset();
  renderer_.reset();  // textures first, then the renderer, then its window
  window_.reset();
  if (ttfStarted_) TTF_Quit();
  ttfStarted_ = false;
  if (sdlStarted_) {
    IMG_Quit();
    SDL_Quit();
  }
  sdlStarted_ = false;
}

// A checksum failure only shows a box and never reaches the model.
void CMainDialog::onMessage(const DialogMessage& message) {
  if (message.code == WM_CRC_FAILED) {
    // A hidden dialog cannot own a box that must be seen.
    showMessageBox(STR_PRODUCT, formatText(tr(STR_CRC_FAILED), message.text.c_str()), MessageIcon::Error,
                model_.visible() ? window_.get() : nullptr);
    return;
  }
  // Remembered so the window is hidden only on the change from visible to hidden, such as the last
  // job's finish.
  bool wasVisible = model_.visible();
  // At 40%, a report of 35 is dropped, 40 is handled but not logged, and 47 is logged and handled.
  if (message.code == WM_DOWNLOAD_PROGRESS) {
    // Segments report as they finish; the bytes already said as much.
    if (message.lParam < model_.progress()) return;
    if (message.lParam != model_.progress()) logFileLine(LOG_TAG, "progress %d%%", int(message.lParam));
  }
  if (message.code == WM_DOWNLOAD_STARTED) logFileLine(LOG_TAG, "progress 0%% of %s", message.text.c_str());
  model_.handle(message, nowSeconds());
  if (wasVisible && !model_.visible() && window_) SDL_HideWindow(window_.get());
  dirty_ = true;
}

// Read live on every call, so the button's state can change without any message; pollProgress
// notices when it does.
bool CMainDialog::cancelEnabled() const { return downloads_.running(); }

void CMainDialog::cancel() {
  if (!cancelEnabled()) return;
  logLine(LOG_TAG, "cancelled by the user");
  model_.cancelPressed();
}

// Without a window the id is 0, and events carrying another window's id are ignored.
void CMainDialog::handleEvent(const SDL_Event& e) {
  const Uint32 id = window_ ? SDL_GetWindowID(window_.get()) : 0;
  auto onCancel = [&](int x, int y) {
    const SDL_Rect r = cancelRect();
    const SDL_Point p{x, y};
    return SDL_PointInRect(&p, &r);
  };
  switch (e.type) {
    case SDL_QUIT:
      model_.close();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.windowID != id) break;
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) model_.close();
      dirty_ = true;
      break;
    // Cancel fires only when a press that began on the enabled button is also released on it;
    // cancel() checks the enabled state again.
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
        cancelDown_ = cancelEnabled() && onCancel(e.button.x, e.button.y);
        dirty_ = true;
      }
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.windowID == id && e.button.button == SDL_BUTTON_LEFT) {
        if (cancelDown_ && onCancel(e.button.x, e.button.y)) cancel();
        cancelDown_ = false;
        dirty_ = true;
      }
      break;
    case SDL_KEYDOWN:
      if (e.key.windowID != id) break;
      // Cancel is the default button, and C its accelerator.
      if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER ||
          e.key.keysym.sym == SDLK_c || e.key.keysym.sym == SDLK_SPACE)
        cancel();
      else if (e.key.keysym.sym == SDLK_ESCAPE)
        model_.close();
      break;
    default:
      break;
  }
}

// Reads the bytes directly so the bar moves between segment messages. Only an increase is passed
// on, through onMessage, to get the same filtering and logging.
void CMainDialog::pollProgress() {
  std::optional<int> percent = downloads_.progressPercent();
  if (percent && *percent > model_.progress()) onMessage({WM_DOWNLOAD_PROGRESS, 0, *percent, {}});
  if (cancelEnabled() != cancelShownEnabled_) dirty_ = true;
}

// askYesNo blocks this thread, so both pools are suspended for the question's duration and resumed
// whatever the answer; a missing pool is skipped.
void CMainDialog::checkStall() {
  if (!model_.tick(nowSeconds(), downloads_.running())) return;
  // Nothing moves while the question is open.
  CThreadPool* downloadPool = downloads_.pool();
  CThreadPool* installPool = installs_.pool();
  if (downloadPool) downloadPool->SuspendAll();
  if (installPool) installPool->SuspendAll();
  bool keepGoing = askYesNo(STR_PRODUCT, tr(STR_NETWORK_POOR), MessageIcon::Warning, window_.get());
  model_.stallAnswered(keepGoing, nowSeconds());
  if (downloadPool) downloadPool->ResumeAll();
  if (installPool) installPool->ResumeAll();
}

// Quit is checked again right after the pump, so a quit set by a message ends the run before any
// polling or drawing. A 16 ms wait gives about sixty frames a second while visible; 100 ms is used
// while hidden.
int CMainDialog::Run() {
  auto handler = [this](const DialogMessage& m) { onMessage(m); };
  while (!model_.quitCode()) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handleEvent(e);
    bool animating = model_.visible() && std::fabs(shownProgress_ - model_.progress()) > 0.05;
    // Frames while the bar moves; otherwise sleep until a message comes.
    loop_.pump(handler, std::chrono::milliseconds(model_.visible() ? 16 : 100));
    if (model_.quitCode()) break;
    pollProgress();
    checkStall();
    if (model_.visible() && (dirty_ || animating)) render();
  }
  return *model_.quitCode();
}

// The key is the font's address, the colour's red value and the string. Past 64 entries the whole
// cache is emptied. A string that fails to render is stored as an empty Text, so it is not
// retried. A returned reference stays valid until a later miss empties the cache.
CMainDialog::Text& CMainDialog::text(TTF_Font* font, const std::string& s, SDL_Color color) {
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(font)) + ":" + std::to_string(color.r) + ":" + s;
  auto it = texts_.find(key);
  if (it != texts_.end()) return it->second;
  if (texts_.size() > 64) texts_.clear();  // percentages come and go
  Text t;
  if (SdlSurface surface{TTF_RenderUTF8_Blended(font, s.c_str(), color)}) {
    t.texture.reset(SDL_CreateTextureFromSurface(renderer_.get(), surface.get()));
    t.w = surface->w;
    t.h = surface->h;
  }
  return texts_[key] = std::move(t);
}

// Text wider than maxWidth is cut on the right rather than scaled; 0 means no limit.
void CMainDialog::drawText(TTF_Font* font, const std::string& s, SDL_Color color, int x, int y, int maxWidth) {
  if (s.empty()) return;
  Text& t = text(font, s, color);
  if (!t.texture) return;
  SDL_Rect src{0, 0, maxWidth > 0 && t.w > maxWidth ? maxWidth : t.w, t.h};
  SDL_Rect dst{x, y, src.w, src.h};
  SDL_RenderCopy(renderer_.get(), t.texture.get(), &src, &dst);
}

// With the default bar 478 wide, inner is 476, and 50% fills lround(476 * 50 / 100) = 238 pixels.
void CMainDialog::drawProgress(const SDL_Rect& r) {
  // Sunken frame, light trough, then the filled part with a soft highlight.
  fill(renderer_.get(), {188, 188, 188, 255}, r.x, r.y, r.w, r.h);
  fill(renderer_.get(), {230, 230, 230, 255}, r.x + 1, r.y + 1, r.w - 2, r.h - 2);
  int inner = r.w - 2;
  int filled = int(std::lround(inner * std::clamp(shownProgress_, 0.0, 100.0) / 100.0));
  if (filled <= 0) return;
  fill(renderer_.get(), BAR, r.x + 1, r.y + 1, filled, r.h - 2);
  setColor(renderer_.get(), WHITE, 70);
  SDL_Rect shine{r.x + 1, r.y + 1, filled, (r.h - 2) / 2};
  SDL_RenderFillRect(renderer_.get(), &shine);
  setColor(renderer_.get(), {30, 150, 40, 255}, 90);
  SDL_RenderDrawLine(renderer_.get(), r.x + 1, r.y + r.h - 2, r.x + filled, r.y + r.h - 2);
}

// The label is centred using the cached texture's size, which drawText then reuses from the cache.
void CMainDialog::drawButton(const SDL_Rect& r, const std::string& label, bool enabled) {
  fill(renderer_.get(), enabled ? SDL_Color{173, 173, 173, 255} : SDL_Color{204, 204, 204, 255}, r.x, r.y, r.w, r.h);
  fill(renderer_.get(), enabled ? SDL_Color{225, 225, 225, 255} : SDL_Color{245, 245, 245, 255}, r.x + 1, r.y + 1,
       r.w - 2, r.h - 2);
  Text& t = text(font_.get(), label, enabled ? TEXT : DISABLED);
  drawText(font_.get(), label, enabled ? TEXT : DISABLED, r.x + (r.w - t.w) / 2, r.y + (r.h - t.h) / 2);
}

// Each frame covers min(1, dt * 10) of the remaining gap: at 16 ms that is 0.16, so from 0 towards
// 50 the first frame reaches 8. Within 0.05 the bar snaps to the exact value, which also ends
// Run's animating state.
void CMainDialog::render() {
  if (!renderer_) return;
  auto now = std::chrono::steady_clock::now();
  double dt = std::chrono::duration<double>(now - lastFrame_).count();
  lastFrame_ = now;
  // The bar glides to a new value in about a quarter of a second.
  double step = std::min(1.0, dt * 10.0);
  shownProgress_ += (model_.progress() - shownProgress_) * step;
  if (std::fabs(shownProgress_ - model_.progress()) < 0.05) shownProgress_ = model_.progress();

  // bannerX is (498 - 471) / 2 = 13, so the title is clipped to 472 pixels. The status line sits
  // at y 244 and the bar at 262.
  const int w = WIDTH, h = HEIGHT;
  fill(renderer_.get(), WHITE, 0, 0, w, h - STRIP_H);
  int bannerX = (w - BANNER_W) / 2;
  if (banner_) {
    SDL_Rect dst{bannerX, 45, BANNER_W, BANNER_H};
    SDL_RenderCopy(renderer_.get(), banner_.get(), nullptr, &dst);
    drawText(bannerFont_.get(), tr(STR_BANNER_LINE1), {220, 238, 255, 255}, bannerX + 37, 45 + 108, 290);
    drawText(bannerFont_.get(), tr(STR_BANNER_LINE2), {190, 225, 245, 255}, bannerX + 37, 45 + 134, 290);
  }
  drawText(boldFont_.get(), model_.titleText(), TEXT, bannerX, 20, w - 2 * bannerX);
  drawText(font_.get(), model_.statusText(), STATUS, 10, h - 90 + 2, w - 20);
  drawProgress({10, h - 70, w - 20, 13});
  // Button strip under an etched line.
  fill(renderer_.get(), STRIP, 0, h - STRIP_H, w, STRIP_H);
  fill(renderer_.get(), {160, 160, 160, 255}, 0, h - STRIP_H, w, 1);
  fill(renderer_.get(), WHITE, 0, h - STRIP_H + 1, w, 1);
  // Records what is drawn, so pollProgress can ask for a redraw when the download's running state
  // changes.
  cancelShownEnabled_ = cancelEnabled();
  drawButton(cancelRect(), parseButtonLabel(tr(STR_CANCEL)).text, cancelShownEnabled_);
  SDL_RenderPresent(renderer_.get());
  dirty_ = false;
}

}  // namespace tavrin
