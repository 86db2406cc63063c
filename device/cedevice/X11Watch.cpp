// X11Watch.cpp - see X11Watch.h.
#include "X11Watch.h"

#include <SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xlib.h>
#endif

namespace live {
namespace x11 {

#if defined(SDL_VIDEO_DRIVER_X11)

namespace {

std::mutex g_mutex;
std::function<void()> g_windowGone;
std::function<void()> g_displayGone;
std::atomic<SDL_Window *> g_sdlWindow{nullptr};
Display *g_display = nullptr;
std::atomic<bool> g_windowReported{false};
XErrorHandler g_oldError = nullptr;
XIOErrorHandler g_oldIoError = nullptr;
bool g_installed = false;

// The window's X id now: SDL may make a new X window for the same window
// (when it sets up its drawing), so it is asked each time.
unsigned long CurrentWindow() {
  SDL_Window *w = g_sdlWindow;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!w || !SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

void WindowGone() {
  if (g_windowReported.exchange(true)) return;
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    f = g_windowGone;
  }
  if (f) f();
}

int OnError(Display *, XErrorEvent *e) {
  if ((e->error_code == BadWindow || e->error_code == BadDrawable) && e->resourceid == CurrentWindow())
    WindowGone();
  return 0;
}

int OnIoError(Display *) {
  std::function<void()> f;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    f = g_displayGone;
  }
  if (f) f();
  // Returning would end the process; this thread stays here instead.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  return 0;
}

}  // namespace

void InstallHandlers() {
  if (g_installed) return;
  g_oldError = XSetErrorHandler(OnError);
  g_oldIoError = XSetIOErrorHandler(OnIoError);
  g_installed = true;
}

bool Install(SDL_Window *window, std::function<void()> windowGone, std::function<void()> displayGone) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_windowGone = std::move(windowGone);
    g_displayGone = std::move(displayGone);
  }
  g_sdlWindow = window;
  g_display = info.info.x11.display;
  g_windowReported = false;
  InstallHandlers();
  // DestroyNotify of the window arrives as SDL_SYSWMEVENT.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  return true;
}

bool IsWindowDestroyed(const SDL_Event &event) {
  if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const XEvent &x = event.syswm.msg->msg.x11.event;
  const unsigned long now = CurrentWindow();
  return x.type == DestroyNotify && now != 0 && x.xdestroywindow.window == now;
}

void Sync() {
  if (g_display) XSync(g_display, False);
}

void Uninstall() {
  if (g_installed) {
    XSetErrorHandler(g_oldError);
    XSetIOErrorHandler(g_oldIoError);
    g_installed = false;
  }
  g_display = nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_windowGone = nullptr;
  g_displayGone = nullptr;
  g_sdlWindow = nullptr;
}

#else

void InstallHandlers() {}
bool Install(SDL_Window *, std::function<void()>, std::function<void()>) { return false; }
bool IsWindowDestroyed(const SDL_Event &) { return false; }
void Sync() {}
void Uninstall() {}

#endif

}  // namespace x11
}  // namespace live
