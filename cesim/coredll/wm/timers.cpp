// Timers on the device clock: SetTimer, KillTimer (a waiting WM_TIMER goes
// too), and a window's timers going with the window.
#include "wm/queue_internal.h"

namespace cesim::wm {

namespace {

UINT_PTR g_nextThreadTimer = 1;

}  // namespace

void RemoveTimersOfLocked(HWND hwnd) {
  for (auto &entry : QueuesLocked()) {
    std::shared_ptr<ThreadQueue> q = entry.second.lock();
    if (!q) continue;
    auto &t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [hwnd](const Timer &x) { return x.hwnd == hwnd; }), t.end());
  }
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q;
  if (hWnd) {
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return 0;
    q = w->queue;
  } else {
    q = CurrentQueueLocked();
    nIDEvent = g_nextThreadTimer++;
  }
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (uElapse < USER_TIMER_MINIMUM) uElapse = USER_TIMER_MINIMUM;
  ULONGLONG due = TickCount64() + uElapse;
  bool found = false;
  for (Timer &t : q->timers) {
    if (t.hwnd == hWnd && t.id == nIDEvent) {
      t.interval = uElapse;
      t.due = due;
      t.proc = lpTimerFunc;
      found = true;
    }
  }
  if (!found) q->timers.push_back(Timer{hWnd, nIDEvent, uElapse, due, lpTimerFunc});
  WakeLocked(q.get());
  return nIDEvent ? nIDEvent : 1;
}

BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q;
  if (hWnd) {
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    q = w->queue;
  } else {
    q = CurrentQueueLocked();
  }
  if (!q) return FALSE;
  auto &t = q->timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const Timer &x) { return x.hwnd == hWnd && x.id == uIDEvent; });
  if (it == t.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t.erase(it);
  auto &p = q->posted;
  p.erase(std::remove_if(p.begin(), p.end(),
                         [&](const MSG &m) { return m.message == WM_TIMER && m.hwnd == hWnd && m.wParam == uIDEvent; }),
          p.end());
  return TRUE;
}

}  // extern "C"
