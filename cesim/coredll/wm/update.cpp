// Update regions: invalidation and the choice of the window that gets WM_PAINT.
#include "wm/wm.h"

#include "gdi/region.h"

namespace cesim::wm {

using gdi::Rects;

void InvalidateLocked(Window *w, const RECT *clientRect, bool erase) {
  RECT client = ClientRectOf(w);
  RECT r = clientRect ? gdi::Intersect(*clientRect, client) : client;
  if (gdi::RectEmpty(r)) return;
  bool wasEmpty = w->update.empty();
  gdi::AddRect(&w->update, r);
  if (erase) w->erasePending = true;
  if (wasEmpty && w->queue) WakeLocked(w->queue.get());
}

namespace {

void InvalidateTreeArea(Window *w, const RECT &screenRect) {
  if (!(w->style & WS_VISIBLE) || w->destroying) return;
  RECT s = ScreenRectLocked(w);
  RECT i = gdi::Intersect(s, screenRect);
  if (gdi::RectEmpty(i)) return;
  RECT c = {i.left - s.left, i.top - s.top, i.right - s.left, i.bottom - s.top};
  InvalidateLocked(w, &c, true);
  for (Window *child : w->children) InvalidateTreeArea(child, screenRect);
}

Window *FindPaintIn(Window *w, ThreadQueue *q) {
  if (!(w->style & WS_VISIBLE)) return nullptr;
  if (w->queue.get() == q && !w->update.empty()) return w;
  for (Window *c : w->children) {
    if (Window *p = FindPaintIn(c, q)) return p;
  }
  return nullptr;
}

}  // namespace

void InvalidateScreenAreaLocked(const RECT &screenRect) {
  for (Window *w : TopLevelLocked()) InvalidateTreeArea(w, screenRect);
  ClearDesktopAreaLocked(screenRect);
}

// Parents before their children, top-level windows from the top of the z-order.
Window *FindPaintWindowLocked(ThreadQueue *q) {
  for (Window *w : TopLevelLocked()) {
    if (Window *p = FindPaintIn(w, q)) return p;
  }
  return nullptr;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase) {
  Lock lk(WmMutex());
  if (!hWnd) {
    Display d = CurrentDisplayLocked();
    InvalidateScreenAreaLocked(RECT{0, 0, d.width, d.height});
    return TRUE;
  }
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  InvalidateLocked(w, lpRect, bErase != FALSE);
  return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT *lpRect) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (lpRect) {
    gdi::SubtractRect(&w->update, *lpRect);
  } else {
    w->update.clear();
  }
  if (w->update.empty()) w->erasePending = false;
  return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (lpRect) *lpRect = gdi::BoundingBox(w->update);
  return w->update.empty() ? FALSE : TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    if (w->update.empty() || !IsVisibleLocked(w)) return TRUE;
  }
  SendMessageW(hWnd, WM_PAINT, 0, 0);
  return TRUE;
}

}  // extern "C"
