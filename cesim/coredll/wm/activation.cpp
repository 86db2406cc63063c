// Activation and focus: the one foreground window of the device, and each
// thread's active, focus and capture windows.
#include "wm/window_internal.h"

#include "gdi/gdi.h"

namespace cesim::wm {

namespace {

// Sends to a window of this thread; queues for a window of another thread.
void Notify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w) return;
    if (w->threadId != CurrentThreadId()) {
      SendNotifyLocked(w, msg, wParam, lParam);
      return;
    }
  }
  Send(hwnd, msg, wParam, lParam);
}

bool CanTakeActivationLocked(const Window *w, HWND leaving) {
  return w->handle != leaving && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) && !w->destroying &&
         !(w->exStyle & WS_EX_NOACTIVATE);
}

// Makes `hwnd` (null: none) the active window of one thread and lists what
// that thread's windows hear of it, in order: WM_ACTIVATE (WA_INACTIVE) to the
// window that was active, WM_ACTIVATE (WA_ACTIVE) to the new one, whose
// DefWindowProcW then takes the focus.  Desktop Win32 also sends
// WM_ACTIVATEAPP to every top-level window of a thread that becomes or stops
// being active; Windows CE does not support that message, and the device
// sends it not.  A thread that loses activation keeps no focus window: its
// focus window hears WM_KILLFOCUS (wParam null, as the new focus belongs to
// another thread).  lParam of WM_ACTIVATE is the other window only within the
// thread, else null.
void ChangeThreadActiveLocked(ThreadQueue *q, HWND hwnd, std::vector<Notice> *out) {
  HWND prev = FindWindowLocked(q->active) ? q->active : nullptr;
  q->active = hwnd;
  if (prev == hwnd) return;
  if (prev) out->push_back({prev, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd)});
  if (hwnd) {
    out->push_back({hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(prev)});
  } else if (HWND focus = FindWindowLocked(q->focus) ? q->focus : nullptr) {
    // The focus goes when its WM_KILLFOCUS is handled, so that the active
    // window's WM_ACTIVATE (WA_INACTIVE) still finds it with GetFocus.
    out->push_back({focus, WM_KILLFOCUS, 0, 0, true});
  }
}

// The thread of the foreground window (0 with none); a thread that owns it,
// or any thread while there is none, activates in the foreground.
DWORD ForegroundThreadLocked() {
  Window *f = FindWindowLocked(TableLocked().foreground);
  return f ? f->threadId : 0;
}

}  // namespace

// The window that takes over from the foreground window `leaving`: its nearest
// owner that is visible and enabled (as Win32 gives an owned popup's
// activation back to its owner), else the topmost other visible top-level window.
HWND NextToActivateLocked(HWND leaving) {
  Window *l = FindWindowLocked(leaving);
  for (Window *o = l ? l->owner : nullptr; o; o = o->owner)
    if (CanTakeActivationLocked(o, leaving)) return o->handle;
  for (Window *w : TableLocked().topLevel)
    if (CanTakeActivationLocked(w, leaving)) return w->handle;
  return nullptr;
}

void Deliver(const std::vector<Notice> &notices) {
  for (const Notice &n : notices) {
    if (!n.dropFocus) {
      Notify(n.hwnd, n.msg, n.wParam, n.lParam);
      continue;
    }
    {
      Lock lk(WmMutex());
      Window *w = FindWindowLocked(n.hwnd);
      if (!w) continue;
      if (w->threadId != CurrentThreadId()) {
        SendNotifyLocked(w, n.msg, n.wParam, n.lParam, true);
        continue;
      }
      if (w->queue && w->queue->focus == n.hwnd) w->queue->focus = nullptr;
    }
    Send(n.hwnd, n.msg, n.wParam, n.lParam);
  }
}

bool MayActivateInForegroundLocked() {
  DWORD t = ForegroundThreadLocked();
  return t == 0 || t == CurrentThreadId();
}

// After the foreground window `leaving` was hidden or is going: activates the
// window that takes over (NextToActivateLocked); with none left, the thread of
// the one leaving hears that it is no longer active.
void ActivateNext(HWND leaving) {
  HWND next = nullptr;
  std::vector<Notice> notices;
  {
    Lock lk(WmMutex());
    if (TableLocked().foreground != leaving) return;
    next = NextToActivateLocked(leaving);
    if (!next) {
      TableLocked().foreground = nullptr;
      Window *o = FindWindowLocked(leaving);
      if (!o || !o->queue) return;
      ChangeThreadActiveLocked(o->queue.get(), nullptr, &notices);
    }
  }
  if (next) ActivateWindow(next);
  else Deliver(notices);
}

// Brings a top-level window to the top and makes it the foreground window.
// When the foreground moves to another thread, the thread that had it stops
// being active first, then the window's thread makes it its active window
// (ChangeThreadActiveLocked); windows of other threads hear of it without the
// caller waiting for them.
void ActivateWindow(HWND hwnd) {
  std::vector<Notice> notices;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || w->parent || w->destroying) return;
    if (TableLocked().topLevel.empty() || TableLocked().topLevel.front() != w) {
      // What the window and its descendants show that the windows in front
      // of it covered is exposed in each of them.
      std::vector<Window *> tree;
      CollectSubtree(w, &tree);
      std::vector<gdi::Rects> before;
      for (Window *t : tree) before.push_back(IsVisibleLocked(t) ? gdi::VisibleRegionLocked(t) : gdi::Rects());
      UnlinkLocked(w);
      InsertTopLevelLocked(w, true);
      BumpLayoutLocked();
      for (size_t i = 0; i < tree.size(); ++i) {
        Window *t = tree[i];
        if (!IsVisibleLocked(t)) continue;
        POINT o = ClientOriginLocked(t);
        for (RECT r : gdi::SubtractRegions(gdi::VisibleRegionLocked(t), before[i])) {
          OffsetRect(&r, -o.x, -o.y);
          ExposeLocked(t, &r, true);
        }
      }
    }
    Window *o = FindWindowLocked(TableLocked().foreground);
    TableLocked().foreground = hwnd;
    ThreadQueue *from = o && o->queue && o->queue.get() != w->queue.get() ? o->queue.get() : nullptr;
    if (from) ChangeThreadActiveLocked(from, nullptr, &notices);
    if (w->queue) ChangeThreadActiveLocked(w->queue.get(), hwnd, &notices);
  }
  Deliver(notices);
}

// Activation inside a thread that is not in the foreground (SetActiveWindow,
// SetFocus): the window becomes the thread's active window, the foreground
// window and the z-order stay as they are.
void ActivateInThread(HWND hwnd) {
  std::vector<Notice> notices;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || w->parent || w->destroying || !w->queue) return;
    ChangeThreadActiveLocked(w->queue.get(), hwnd, &notices);
  }
  Deliver(notices);
}

// The window stops being its thread's focus, active and capture window, as
// it goes (DestroyWindow, or freed without messages); nothing is told.
void ForgetInQueueLocked(Window *w) {
  ThreadQueue *q = w->queue.get();
  if (!q) return;
  if (q->focus == w->handle) q->focus = nullptr;
  if (q->active == w->handle) q->active = nullptr;
  if (q->capture == w->handle) q->capture = nullptr;
}

// The focus on a window or inside it goes to the window's parent through
// SetFocus (WM_KILLFOCUS with the parent, the parent's WM_SETFOCUS) when the
// window belongs to the calling thread and its parent is not going too.
// Otherwise the thread keeps no focus: a window being destroyed has its focus
// window hear WM_KILLFOCUS (wParam null); a hidden one only drops it, told
// nothing (a simplification: when the hidden window was the foreground one,
// the window activated after it has taken the focus by then, with the
// messages).  A window that a DestroyWindow already in progress has taken
// over is left to that call.
void RevertFocusFrom(HWND hwnd, FocusLoss why) {
  bool move = false;
  HWND to = nullptr;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || !w->queue || !w->queue->focus) return;
    if (why == FocusLoss::kDestroyed && w->destroying) return;
    Window *f = FindWindowLocked(w->queue->focus);
    if (!f || !IsInSubtree(w, f)) return;
    if (w->threadId == CurrentThreadId() && w->parent && !w->parent->destroying) {
      move = true;
      to = w->parent->handle;
    } else if (why == FocusLoss::kDestroyed) {
      move = true;
    } else {
      w->queue->focus = nullptr;
    }
  }
  if (move) SetFocus(to);
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

HWND WINAPI SetFocus(HWND hWnd) {
  HWND old;
  // The focus window's top-level window becomes the thread's active window
  // first: in the foreground when the thread has it, else inside the thread.
  HWND activate = nullptr;
  bool foreground = false;
  if (hWnd) {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hWnd);
    if (w && w->threadId == CurrentThreadId() && !w->destroying) {
      Window *top = w;
      while (top->parent) top = top->parent;
      std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
      if (top->threadId == CurrentThreadId() && !top->destroying && top->handle != q->active) {
        activate = top->handle;
        foreground = MayActivateInForegroundLocked();
      }
    }
  }
  if (activate) {
    if (foreground) ActivateWindow(activate);
    else ActivateInThread(activate);
  }
  {
    Lock lk(WmMutex());
    std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
    if (hWnd) {
      Window *w = FindWindowOrFailLocked(hWnd);
      if (!w) return nullptr;
      if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (w->destroying) return nullptr;
    }
    old = q->focus;
    if (old == hWnd) return old;
    q->focus = hWnd;
    if (!FindWindowLocked(old)) old = nullptr;
  }
  if (old) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd && IsWindow(hWnd)) Send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI GetFocus(void) {
  Lock lk(WmMutex());
  HWND f = CurrentQueueLocked()->focus;
  return FindWindowLocked(f) ? f : nullptr;
}

HWND WINAPI GetForegroundWindow(void) {
  Lock lk(WmMutex());
  return FindWindowLocked(TableLocked().foreground) ? TableLocked().foreground : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    while (w->parent) w = w->parent;
    hWnd = w->handle;
  }
  ActivateWindow(hWnd);
  return TRUE;
}

HWND WINAPI GetActiveWindow(void) {
  Lock lk(WmMutex());
  HWND a = CurrentQueueLocked()->active;
  return FindWindowLocked(a) ? a : nullptr;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  bool foreground;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return nullptr;
    if (w->parent) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A thread in the background activates only among its own windows.
    foreground = w->threadId != CurrentThreadId() || MayActivateInForegroundLocked();
  }
  if (foreground) ActivateWindow(hWnd);
  else ActivateInThread(hWnd);
  return old;
}

HWND WINAPI SetCapture(HWND hWnd) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  HWND old = FindWindowLocked(q->capture) ? q->capture : nullptr;
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return nullptr;
  q->capture = hWnd;
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  Lock lk(WmMutex());
  CurrentQueueLocked()->capture = nullptr;
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  Lock lk(WmMutex());
  HWND c = CurrentQueueLocked()->capture;
  return FindWindowLocked(c) ? c : nullptr;
}

}  // extern "C"
