// Window.cpp - the live device window with SDL2.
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
#include "X11Watch.h"

namespace live {

const char kWindowUsage[] =
    "  --window             show the device's screen in a window on the desktop and let\n"
    "                       the user go on after the scenario (without SCENARIO: just the\n"
    "                       gallery); the device clock runs in real time, the debug port\n"
    "                       prints as lines come, closing the window closes the gallery.\n"
    "                       Mouse: the stylus.  Keys: arrows the navigation pad, Enter the\n"
    "                       action key, F1 and F2 the left and right soft keys, Escape\n"
    "                       Back, Home, End, Page Up and Page Down; F12 saves the screen\n"
    "                       as cedevice-screen-N.png in the current folder.  F2 (Menu)\n"
    "                       opens the gallery's menu on the device's screen: tap an\n"
    "                       item, or Up/Down and Enter; Escape or a tap outside closes\n"
    "                       it\n"
    "  --record FILE        with --window: write what you do as a scenario to FILE (a new\n"
    "                       file), step by step; ./run FILE plays the session again\n"
    "  --zoom N             show each device pixel as N x N (1 to 4, default 1)\n";

bool TakeWindowOptions(int *argc, char **argv, WindowOptions *options, std::string *error) {
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    if (a == "--window") {
      options->window = true;
    } else if (a == "--zoom") {
      char *end = nullptr;
      long z = i + 1 < *argc ? std::strtol(argv[i + 1], &end, 10) : 0;
      if (i + 1 >= *argc || !end || *end || z < 1 || z > 4) {
        *error = "--zoom wants a whole number from 1 to 4";
        return false;
      }
      options->zoom = int(z);
      ++i;
    } else if (a == "--record") {
      if (i + 1 >= *argc || !argv[i + 1][0]) {
        *error = "--record wants the scenario file to write";
        return false;
      }
      options->record = argv[++i];
    } else {
      argv[out++] = argv[i];
    }
  }
  *argc = out;
  argv[out] = nullptr;
  return true;
}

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

// The recorder's clock.
uint32_t NowMs() {
  return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

enum EventCode { kRedraw = 1, kDebugPort = 2, kStop = 3, kWindowGone = 4 };

}  // namespace

struct Window::State {
  std::thread thread;
  // Ctrl+C and SIGTERM close the window as its close button does: they are
  // taken by a thread of their own (sigwait), blocked everywhere else.
  std::thread signals;
  sigset_t signalSet;
  sigset_t oldMask;
  std::atomic<bool> signalsDone{false};
  int zoom = 1;
  std::atomic<bool> closed{false};
  std::atomic<bool> dirty{false};
  std::atomic<bool> portPending{false};
  std::atomic<bool> userTurn{false};
  std::atomic<DWORD> galleryThread{0};
  // The connection to the display is gone: the window thread is parked in
  // Xlib's handler for good and cannot be joined.
  std::atomic<bool> displayLost{false};
  std::atomic<Recorder *> recorder{nullptr};
  // The recorder takes the person's input only in the user's turn.
  Recorder *Recording() const { return userTurn ? recorder.load() : nullptr; }
  Uint32 eventType = 0;

  // SDL events from other threads go through Push, which knows whether SDL runs.
  std::mutex pushMutex;
  bool sdlUp = false;
  void Push(EventCode code) {
    std::lock_guard<std::mutex> lock(pushMutex);
    if (!sdlUp) return;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = eventType;
    ev.user.code = code;
    SDL_PushEvent(&ev);
  }

  // Start-up handshake with Open.
  std::mutex startMutex;
  std::condition_variable startCv;
  bool started = false;
  bool ok = false;
  std::string error;

  // Window thread only.
  SDL_Window *window = nullptr;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  Uint32 lastPresent = 0;
  bool penDown = false;
  HWND pressRoot = nullptr;  // the top-level window under the press (recording)

  void Run();
  void Started(bool success, const std::string &why) {
    std::lock_guard<std::mutex> lock(startMutex);
    started = true;
    ok = success;
    error = why;
    startCv.notify_all();
  }
  void Present();
  void Redraw();
  void Key(SDL_Keycode key, bool repeat);
  void SoftKey(bool right);
  void Screenshot();
  void PrintDebugPort();
  void Closed();
  void FitTheScreen(int *x, int *y);
  void Gone(const char *what);
};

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
  if (since < 16) SDL_Delay(16 - since);
  dirty = false;
  cesim::host::DisplayInfo d = cesim::host::GetDisplay();
  std::vector<uint32_t> now = cesim::host::ScreenPixels();
  if (d.width != width || d.height != height) {
    width = d.width;
    height = d.height;
    SDL_SetWindowSize(window, width * zoom, height * zoom);
  } else if (now == pixels) {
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
  portPending = false;
  if (!userTurn) return;  // the scenario player prints the port between its steps
  std::string out = scenario::CeSeam().TakeDebugOutput();
  if (out.empty()) return;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void Window::State::Closed() {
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
    s->thread.join();
    *error = s->error;
    return false;
  }
  std::shared_ptr<State> keep = state_;
  cesim::host::SetDebugListener([keep](const std::u16string &) {
    if (!keep->portPending.exchange(true)) keep->Push(kDebugPort);
  });
  return true;
}

bool Window::closed() const { return state_->closed; }
bool Window::displayLost() const { return state_->displayLost; }

void Window::Record(Recorder *recorder) { state_->recorder = recorder; }

namespace {

// Runs one message of the calling thread; false at WM_QUIT (put back for the
// gallery's own loop to see) and at the thread timer `timer` (not run).
// `look` sees each message before it is dispatched.
bool RunOneMessage(UINT_PTR timer = 0, const std::function<void(const MSG &)> &look = {}) {
  MSG msg;
  if (!cesim::host::NextModalMessage(&msg)) return false;
  if (timer && msg.message == WM_TIMER && !msg.hwnd && msg.wParam == timer) return false;
  if (look) look(msg);
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

// The gallery's list view below its frame.
HWND FindList(HWND frame) {
  std::vector<HWND> level = {frame};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<HWND> next;
    for (HWND h : level) {
      WCHAR cls[64] = {};
      GetClassNameW(h, cls, 64);
      if (h != frame && std::u16string(reinterpret_cast<const char16_t *>(cls)) == u"SysListView32") return h;
      for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) next.push_back(c);
    }
    level.swap(next);
  }
  return nullptr;
}

// For the recorder: the list item a press on the gallery's list lands on,
// looked up as the gallery's thread takes the press (the list as it was when
// the person pressed); -1 when it is none, or the middle of its picture,
// where "tap item N" taps, is off the list or under another window.
void LookAtPress(Recorder *recorder, HWND list, const MSG &msg) {
  if (msg.message != WM_LBUTTONDOWN || !list || msg.hwnd != list) return;
  POINT pt = {short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
  LVHITTESTINFO hit;
  std::memset(&hit, 0, sizeof hit);
  hit.pt = pt;
  int item = ListView_HitTest(list, &hit);
  RECT icon, client;
  GetClientRect(list, &client);
  if (item < 0 || !(hit.flags & LVHT_ONITEM) || !ListView_GetItemRect(list, item, &icon, LVIR_ICON)) item = -1;
  POINT middle = {(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
  if (item >= 0 && !PtInRect(&client, middle)) item = -1;
  // Where the step taps, the list itself must take the tap (not a window
  // over the item, such as a video's overlay).
  POINT onScreen = middle;
  ClientToScreen(list, &onScreen);
  if (item >= 0 && WindowFromPoint(onScreen) != list) item = -1;
  POINT screen = pt;
  ClientToScreen(list, &screen);
  recorder->PressOnItem(screen.x, screen.y, item);
}

}  // namespace

bool Window::Pause(DWORD ms) {
  State *s = state_.get();
  s->galleryThread = GetCurrentThreadId();
  if (s->closed) return false;
  UINT_PTR timer = SetTimer(nullptr, 0, ms, nullptr);
  while (!s->closed && RunOneMessage(timer)) {
  }
  KillTimer(nullptr, timer);
  return !s->closed;
}

void Window::UserTurn(HWND frame) {
  State *s = state_.get();
  s->galleryThread = GetCurrentThreadId();
  if (s->closed) return;
  s->userTurn = true;
  // The user works the gallery's menus: they are drawn on the screen and
  // wait for a tap or a key (scenario steps queue their choices instead).
  cesim::host::SetMenusByHand(true);
  s->Push(kDebugPort);
  if (frame)
    std::fprintf(stdout, "window: your turn (close the window to end)\n");
  else
    std::fprintf(stdout, "window: the scenario closed the gallery; the window shows the device until you close it\n");
  std::fflush(stdout);
  Recorder *recorder = s->recorder;
  std::function<void(const MSG &)> look;
  if (recorder) {
    HWND list = frame ? FindList(frame) : nullptr;
    look = [recorder, list](const MSG &msg) { LookAtPress(recorder, list, msg); };
    cesim::host::SetHandMenuObserver([recorder, frame](bool shown, HWND owner, UINT chosen) {
      if (shown) recorder->MenuShown();
      else recorder->MenuEnded(chosen, frame && owner == frame);
    });
    recorder->Begin(NowMs());
    std::fprintf(stdout, "window: recording what you do\n");
    std::fflush(stdout);
  }
  bool quit = false;
  while (!s->closed) {
    if (frame && !IsWindow(frame)) break;
    if (RunOneMessage(0, look)) continue;
    // The gallery has ended (its frame posts WM_QUIT).  When the scenario
    // closed it before the user's turn, the window still shows the device
    // until the user closes it.
    if (frame) break;
    MSG msg;
    PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
    quit = true;
  }
  if (quit) PostQuitMessage(0);
  cesim::host::SetMenusByHand(false);
  s->userTurn = false;
  if (recorder) {
    cesim::host::SetHandMenuObserver({});
    recorder->Close(NowMs(), frame && IsWindow(frame));
  }
}

}  // namespace live
