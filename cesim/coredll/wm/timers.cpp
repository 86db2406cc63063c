// Timers on the device clock: SetTimer, KillTimer (a waiting WM_TIMER goes
// too), the system's own timers of a window (WM_SYSTIMER, kept apart from the
// program's ids), and a window's timers going with the window.
#include "wm/queue_internal.h"

namespace cesim::wm {

namespace {

UINT_PTR g_nextThreadTimer = 1;

// Sets (or restarts) a timer of the window's queue; false for no queue.
bool SetTimerLocked(ThreadQueue *q, HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc, UINT message) {
  if (!q) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
  ULONGLONG due = TickCount64() + elapse;
  bool found = false;
  for (Timer &t : q->timers) {
    if (t.hwnd == hwnd && t.id == id && t.message == message) {
      t.interval = elapse;
      t.due = due;
      t.proc = proc;
      found = true;
    }
  }
  if (!found) q->timers.push_back(Timer{hwnd, id, elapse, due, proc, message});
  WakeLocked(q);
  return true;
}

// Removes a timer and its waiting message; false when there is none.
bool KillTimerLocked(ThreadQueue *q, HWND hwnd, UINT_PTR id, UINT message) {
  if (!q) return false;
  auto &t = q->timers;
  auto it = std::find_if(t.begin(), t.end(),
                         [&](const Timer &x) { return x.hwnd == hwnd && x.id == id && x.message == message; });
  if (it == t.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  t.erase(it);
  auto &p = q->posted;
  p.erase(std::remove_if(p.begin(), p.end(),
                         [&](const MSG &m) { return m.message == message && m.hwnd == hwnd && m.wParam == id; }),
          p.end());
  return true;
}

}  // namespace

bool SetSystemTimer(HWND hwnd, UINT_PTR id, UINT elapse) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hwnd);
  return w && SetTimerLocked(w->queue.get(), hwnd, id, elapse, nullptr, WM_SYSTIMER);
}

bool KillSystemTimer(HWND hwnd, UINT_PTR id) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hwnd);
  return w && KillTimerLocked(w->queue.get(), hwnd, id, WM_SYSTIMER);
}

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
  if (!SetTimerLocked(q.get(), hWnd, nIDEvent, uElapse, lpTimerFunc, WM_TIMER)) return 0;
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
  return KillTimerLocked(q.get(), hWnd, uIDEvent, WM_TIMER);
}

}  // extern "C"
