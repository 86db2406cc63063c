// Window.cpp - the live device window with SDL2: its thread (the screen
// shown, the pen and keys passed on, signals), opening and closing it.
// Options: WindowOptions.cpp; the gallery's thread's side: UserTurn.cpp.
#include "Window.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <commctrl.h>

#include <cesim/host.h>
#include <cesim/screen.h>

#include "CeSeam.h"
#include "Gallery.h"
#include "Recorder.h"
#include "WindowState.h"
#include "X11Watch.h"

namespace live {

namespace {

// The window thread's own calls into the emulator must not wake it again.
thread_local bool t_windowThread = false;

// The top-level window under a point of the screen, where the pen goes.
HWND RootAt(int x, int y) {
  POINT pt = {x, y};
  HWND w = WindowFromPoint(pt);
  while (w && GetParent(w)) w = GetParent(w);
  return w;
}

}  // namespace

// The window's size and place: the zoom is lowered until the window fits the
// desktop's usable area (with room for the title bar a window manager adds),
// and the window is centred there, never above or left of it.
// Before the window exists (window null) its borders are not known yet; once
// it is shown, a window manager's borders count too.  *x, *y: where the
// window's client area goes.
void Window::State::FitTheScreen(int *x, int *y) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
    *x = *y = int(SDL_WINDOWPOS_CENTERED);
    return;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  if (window) SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
  const int roomW = usable.w - left - right, roomH = usable.h - top - bottom;
  const int asked = zoom;
  while (zoom > 1 && (width * zoom > roomW || height * zoom > roomH)) --zoom;
  if (zoom != asked) {
    std::fprintf(stdout, "window: --zoom %d does not fit the screen (%d x %d free): zoom %d\n", asked, usable.w,
                 usable.h, zoom);
    std::fflush(stdout);
  }
  const int w = width * zoom + left + right, h = height * zoom + top + bottom;
  *x = usable.x + left + std::max(0, (usable.w - w) / 2);
  *y = usable.y + top + std::max(0, (usable.h - h) / 2);
}

// The window or the display went away without the close button: the same
// as a close, said on the terminal.
void Window::State::Gone(const char *what) {
  std::fprintf(stdout, "window: %s: the gallery closes\n", what);
  std::fflush(stdout);
}

void Window::State::Present() {
  SDL_Surface *dst = SDL_GetWindowSurface(window);
  if (!dst || pixels.empty()) return;
  // The surface borrows the memory of pixels rather than copying it, so it must be freed before
  // pixels changes. One uint32_t per pixel makes a row width * 4 bytes.
  SDL_Surface *src = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), width, height, 32, width * 4,
                                                        SDL_PIXELFORMAT_RGB888);
  if (!src) return;
  SDL_Rect to = {0, 0, width * zoom, height * zoom};
  SDL_BlitScaled(src, nullptr, dst, &to);
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(window);
  lastPresent = SDL_GetTicks();
}

void Window::State::Redraw() {
  // At most about 60 pictures a second: a burst of drawing is shown once.
  Uint32 since = SDL_GetTicks() - lastPresent;
  // With 5 ms gone since the last picture, this waits another 11.
  if (since < 16) SDL_Delay(16 - since);
  // Cleared before the pixels are read: a change during the read queues another redraw. Clearing
  // it afterwards could lose that change.
  dirty = false;
  cesim::host::DisplayInfo d = cesim::host::GetDisplay();
  std::vector<uint32_t> now = cesim::host::ScreenPixels();
  if (d.width != width || d.height != height) {
    width = d.width;
    height = d.height;
    SDL_SetWindowSize(window, width * zoom, height * zoom);
  } else if (now == pixels) {
    // Drawing that left the same pixels costs no window update.
    return;
  }
  pixels.swap(now);
  Present();
}

void Window::State::SoftKey(bool right) {
  // What the device's menu bar does with the soft keys: a press on the
  // front window's soft key (the gallery's bar at its bottom edge).
  HWND front = GetForegroundWindow();
  RECT rc;
  if (!front || !GetClientRect(front, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
  POINT pt = pimg::SoftKeyPoint(rc, right);
  ClientToScreen(front, &pt);
  if (Recorder *r = Recording()) r->SoftKey(pt.x, pt.y, NowMs());
  cesim::host::Tap(pt.x, pt.y);
}

void Window::State::Screenshot() {
  namespace fs = std::filesystem;
  if (Recorder *r = Recording()) r->Screenshot(NowMs());
  for (int n = 1; n < 10000; ++n) {
    fs::path p = "cedevice-screen-" + std::to_string(n) + ".png";
    std::error_code ec;
    if (fs::exists(p, ec)) continue;
    bool saved = cesim::host::SaveScreenPng(p);
    std::fprintf(stdout, saved ? "window: screen saved to %s\n" : "window: the screen could not be saved to %s\n",
                 p.c_str());
    std::fflush(stdout);
    return;
  }
}

void Window::State::Key(SDL_Keycode key, bool repeat) {
  UINT vk = 0;
  switch (key) {
    case SDLK_UP: vk = VK_UP; break;
    case SDLK_DOWN: vk = VK_DOWN; break;
    case SDLK_LEFT: vk = VK_LEFT; break;
    case SDLK_RIGHT: vk = VK_RIGHT; break;
    case SDLK_HOME: vk = VK_HOME; break;
    case SDLK_END: vk = VK_END; break;
    case SDLK_PAGEUP: vk = VK_PRIOR; break;
    case SDLK_PAGEDOWN: vk = VK_NEXT; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (!repeat) vk = VK_RETURN;
      break;
    case SDLK_ESCAPE:
      if (!repeat) vk = VK_ESCAPE;  // Back
      break;
    case SDLK_F1:
    case SDLK_F2:
      if (!repeat) SoftKey(key == SDLK_F2);
      return;
    case SDLK_F12:
      if (!repeat) Screenshot();
      return;
    default:
      return;
  }
  if (!vk) return;
  static const struct {
    UINT vk;
    const char *name;
  } kNames[] = {{VK_UP, "up"},     {VK_DOWN, "down"},       {VK_LEFT, "left"},     {VK_RIGHT, "right"},
                {VK_HOME, "home"}, {VK_END, "end"},         {VK_PRIOR, "pageup"},  {VK_NEXT, "pagedown"},
                {VK_RETURN, "enter"}, {VK_ESCAPE, "escape"}};
  if (Recorder *r = Recording())
    for (const auto &k : kNames)
      if (k.vk == vk) r->Key(k.name, NowMs());
  cesim::host::PressKey(vk);
}

void Window::State::PrintDebugPort() {
  // Cleared before the output is taken, so a line that arrives meanwhile queues a new event.
  portPending = false;
  // Output left here is not lost to the window: UserTurn pushes kDebugPort once userTurn is set,
  // which prints what has gathered.
  if (!userTurn) return;  // the scenario player prints the port between its steps
  std::string out = scenario::CeSeam().TakeDebugOutput();
  if (out.empty()) return;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void Window::State::Closed() {
  // Set before galleryThread is read, while Pause and UserTurn store galleryThread before they
  // read closed. Whichever side comes first, the gallery's thread either sees the flag or gets the
  // message.
  closed = true;
  cesim::host::SetMenusByHand(false);  // a menu still open is dismissed
  DWORD tid = galleryThread;
  if (tid) PostThreadMessageW(tid, WM_NULL, 0, 0);  // wakes the gallery's thread
}

void Window::State::Run() {
  t_windowThread = true;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  x11::InstallHandlers();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    x11::Uninstall();
    Started(false, std::string("cannot open the window: ") + SDL_GetError());
    return;
  }
  cesim::host::DisplayInfo d = cesim::host::GetDisplay();
  width = d.width;
  height = d.height;
  char title[96];
  std::snprintf(title, sizeof title, "Galvex device %d x %d (%d dpi)", d.width, d.height, d.dpi);
  int x = 0, y = 0;
  FitTheScreen(&x, &y);
  window = SDL_CreateWindow(title, x, y, width * zoom, height * zoom, SDL_WINDOW_SHOWN);
  eventType = window ? SDL_RegisterEvents(1) : Uint32(-1);
  if (!window || eventType == Uint32(-1)) {
    std::string why = std::string("cannot open the window: ") + SDL_GetError();
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    x11::Uninstall();
    Started(false, why);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(pushMutex);
    sdlUp = true;
  }
  x11::Install(
      window, [this] { Push(kWindowGone); },
      [this] {
        // On this thread, inside Xlib: no more SDL calls from here on.
        displayLost = true;
        {
          std::lock_guard<std::mutex> lock(pushMutex);
          sdlUp = false;
        }
        cesim::host::SetScreenObserver({});
        Gone("the connection to the display was lost");
        Closed();
      });
  cesim::host::SetScreenObserver([this] {
    if (!t_windowThread && !dirty.exchange(true)) Push(kRedraw);
  });
  Started(true, "");
  pixels = cesim::host::ScreenPixels();
  Present();
  // With a window manager's borders known now, the window may need a smaller
  // zoom or another place still.
  const int before = zoom;
  FitTheScreen(&x, &y);
  if (zoom != before) SDL_SetWindowSize(window, width * zoom, height * zoom);
  int nowX = 0, nowY = 0;
  SDL_GetWindowPosition(window, &nowX, &nowY);
  if (zoom != before || nowX != x || nowY != y) {
    SDL_SetWindowPosition(window, x, y);
    Present();
  }

  bool running = true;
  while (running) {
    SDL_Event ev;
    // A step the recorder holds back is written when its time is up.
    Recorder *rec = recorder.load();
    int due = rec ? rec->Tick(NowMs()) : -1;
    if (due >= 0) {
      if (!SDL_WaitEventTimeout(&ev, due + 1)) continue;
    } else if (!SDL_WaitEvent(&ev)) {
      break;
    }
    if (x11::IsWindowDestroyed(ev) || (ev.type == eventType && ev.user.code == kWindowGone)) {
      {
        std::lock_guard<std::mutex> lock(pushMutex);
        sdlUp = false;  // nothing more to wake it for
      }
      Gone("the window was closed from outside");
      break;
    }
    switch (ev.type) {
      case SDL_QUIT:
        running = false;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) running = false;
        else if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          Present();
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT) {
          penDown = true;
          if (Recorder *r = Recording()) {
            pressRoot = RootAt(ev.button.x / zoom, ev.button.y / zoom);
            r->Press(ev.button.x / zoom, ev.button.y / zoom, NowMs());
          }
          cesim::host::PenDown(ev.button.x / zoom, ev.button.y / zoom);
        }
        break;
      case SDL_MOUSEMOTION:
        if (penDown) {
          int x = std::max(0, std::min(width - 1, ev.motion.x / zoom));
          int y = std::max(0, std::min(height - 1, ev.motion.y / zoom));
          if (Recorder *r = Recording()) r->Move(x, y);
          cesim::host::PenMove(x, y);
        }
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT && penDown) {
          penDown = false;
          int x = std::max(0, std::min(width - 1, ev.button.x / zoom));
          int y = std::max(0, std::min(height - 1, ev.button.y / zoom));
          if (Recorder *r = Recording()) r->Release(x, y, NowMs(), RootAt(x, y) != pressRoot);
          cesim::host::PenUp(x, y);
        }
        break;
      case SDL_KEYDOWN:
        Key(ev.key.keysym.sym, ev.key.repeat != 0);
        break;
      default:
        if (ev.type == eventType) {
          if (ev.user.code == kRedraw) Redraw();
          else if (ev.user.code == kDebugPort) PrintDebugPort();
          else if (ev.user.code == kStop) running = false;
        }
        break;
    }
  }
  Closed();
  cesim::host::SetScreenObserver({});
  {
    std::lock_guard<std::mutex> lock(pushMutex);
    sdlUp = false;
  }
  SDL_DestroyWindow(window);
  window = nullptr;
  x11::Sync();
  SDL_Quit();
  x11::Uninstall();
}

Window::Window() : state_(std::make_shared<State>()) {}

Window::~Window() {
  if (state_->thread.joinable() && state_->displayLost) {
    state_->thread.detach();  // parked in Xlib's handler (X11Watch.h)
  } else if (state_->thread.joinable()) {
    state_->Push(kStop);
    state_->thread.join();
  }
  cesim::host::SetDebugListener({});
  if (state_->signals.joinable()) {
    state_->signalsDone = true;
    pthread_kill(state_->signals.native_handle(), SIGTERM);
    state_->signals.join();
    pthread_sigmask(SIG_SETMASK, &state_->oldMask, nullptr);
  }
}

bool HaveDesktop(std::string *error) {
  const char *x11 = std::getenv("DISPLAY");
  const char *wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    *error = "--window needs a desktop: neither DISPLAY nor WAYLAND_DISPLAY is set (without --window the device "
             "runs headless)";
    return false;
  }
  return true;
}

bool Window::Open(int zoom, std::string *error) {
  if (!HaveDesktop(error)) return false;
  State *s = state_.get();
  s->zoom = zoom;
  // Blocked in this thread and so in every thread started after it.
  sigemptyset(&s->signalSet);
  sigaddset(&s->signalSet, SIGINT);
  sigaddset(&s->signalSet, SIGTERM);
  // Must come before both threads start, since a new thread inherits its creator's mask.
  pthread_sigmask(SIG_BLOCK, &s->signalSet, &s->oldMask);
  s->signals = std::thread([s] {
    for (;;) {
      int sig = 0;
      if (sigwait(&s->signalSet, &sig) != 0 || s->signalsDone) return;
      s->Push(kStop);
    }
  });
  s->thread = std::thread([s] { s->Run(); });
  std::unique_lock<std::mutex> lock(s->startMutex);
  s->startCv.wait(lock, [s] { return s->started; });
  if (!s->ok) {
    lock.unlock();
    // Joined here, so the destructor skips the window thread and only ends the signal thread.
    s->thread.join();
    *error = s->error;
    return false;
  }
  // The listener shares ownership of the state, so it stays valid for as long as the emulator
  // holds the listener.
  std::shared_ptr<State> keep = state_;
  cesim::host::SetDebugListener([keep](const std::u16string &) {
    if (!keep->portPending.exchange(true)) keep->Push(kDebugPort);
  });
  return true;
}

bool Window::closed() const { return state_->closed; }
bool Window::displayLost() const { return state_->displayLost; }

void Window::Record(Recorder *recorder) { state_->recorder = recorder; }

}  // namespace live
