// UserTurn.cpp - the gallery's thread in a live session: the scenario's
// steps paced (Pause), the user's turn with the gallery's menus worked by
// hand, and, when recording, the list item a press lands on.
#include "Window.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <commctrl.h>

#include <cesim/host.h>
#include <cesim/screen.h>

#include "Recorder.h"
#include "WindowState.h"

namespace live {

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
