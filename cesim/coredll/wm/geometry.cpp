// Where windows are: the client area (the window less its scroll bar), client
// and screen coordinates, and the window under a point.
#include "wm/window_internal.h"

namespace cesim::wm {

// Limited to the window's width: with a bar of 13, a window 10 wide gets 10, which leaves a client
// width of 0.
int VScrollWidthLocked(const Window *w) {
  if (!(w->style & WS_VSCROLL)) return 0;
  int bar = SystemMetricLocked(SM_CXVSCROLL);
  return std::max<LONG>(0, std::min<LONG>(bar, w->rect.right - w->rect.left));
}

// In client coordinates, so the left top is always 0, 0. The bar takes its width from the right
// only: a 100 by 80 window with a bar of 13 gives {0, 0, 87, 80}.
RECT ClientRectOf(const Window *w) {
  RECT r = {0, 0, w->rect.right - w->rect.left - VScrollWidthLocked(w), w->rect.bottom - w->rect.top};
  if (r.right < 0) r.right = 0;
  if (r.bottom < 0) r.bottom = 0;
  return r;
}

RECT ClientScreenRectLocked(const Window *w) {
  POINT o = ClientOriginLocked(w);
  RECT c = ClientRectOf(w);
  OffsetRect(&c, o.x, o.y);
  return c;
}

// Each rect is relative to the parent's origin, so the sum up the chain is the screen position: a
// child at (5, 5) in a top-level window at (10, 20) gives (15, 25). Client area and window share
// this left top corner, as the bar lies at the right.
POINT ClientOriginLocked(const Window *w) {
  POINT p = {0, 0};
  for (; w; w = w->parent) {
    p.x += w->rect.left;
    p.y += w->rect.top;
  }
  return p;
}

// The whole window, scroll bar included, unlike ClientScreenRectLocked.
RECT ScreenRectLocked(const Window *w) {
  POINT o = ClientOriginLocked(w);
  RECT r = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return r;
}

// The deepest visible, enabled window under a screen point, or null.  Below
// the top level, the children under the point are found by place.
Window *WindowAtLocked(POINT pt, bool skipDisabled) {
  Display d = CurrentDisplayLocked();
  if (pt.x < 0 || pt.y < 0 || pt.x >= d.width || pt.y >= d.height) return nullptr;
  Window *hit = nullptr;
  // The first window that holds the point wins, so this relies on topLevel being ordered front to
  // back.
  for (Window *w : TableLocked().topLevel) {
    if (!(w->style & WS_VISIBLE) || w->destroying) continue;
    RECT r = ScreenRectLocked(w);
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
      hit = w;
      break;
    }
  }
  Window *found = nullptr;
  while (hit) {
    // A disabled window ends the descent and its parent stays the answer. A disabled top-level
    // window gives null; the windows behind it are not tried.
    if (skipDisabled && (hit->style & WS_DISABLED)) break;
    found = hit;
    // Children lie in the client area: over a scroll bar the window itself is hit.
    RECT client = ClientScreenRectLocked(hit);
    if (!PtInRect(&client, pt)) break;
    POINT o = ClientOriginLocked(hit);
    // One pixel in the client coordinates that the children's rects use: point (15, 25) with
    // origin (10, 20) gives {5, 5, 6, 6}.
    RECT at = {pt.x - o.x, pt.y - o.y, pt.x - o.x + 1, pt.y - o.y + 1};
    Window *top = nullptr;
    // The index reports children in no stacking order, so all candidates are compared and the
    // callback never stops early.
    ForChildrenInLocked(hit, at, [&top](Window *c) {
      if ((c->style & WS_VISIBLE) && !c->destroying && (!top || InFrontOfLocked(c, top))) top = c;
      return true;
    });
    // With no child there this is null, which ends the loop with found at the last window reached.
    hit = top;
  }
  return found;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = ScreenRectLocked(w);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = ClientRectOf(w);
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT o = ClientOriginLocked(w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT o = ClientOriginLocked(w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

// A null handle stands for the screen, with offset 0. A bad handle returns 0 before any point is
// changed.
int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  Lock lk(WmMutex());
  POINT from = {0, 0}, to = {0, 0};
  if (hWndFrom) {
    Window *w = FindWindowOrFailLocked(hWndFrom);
    if (!w) return 0;
    from = ClientOriginLocked(w);
  }
  if (hWndTo) {
    Window *w = FindWindowOrFailLocked(hWndTo);
    if (!w) return 0;
    to = ClientOriginLocked(w);
  }
  // One offset serves all points: from origin (10, 20) to (4, 5) it is (6, 15).
  LONG dx = from.x - to.x, dy = from.y - to.y;
  if (lpPoints) {
    for (UINT i = 0; i < cPoints; ++i) {
      lpPoints[i].x += dx;
      lpPoints[i].y += dy;
    }
  }
  // The offset is cut to 16 bits each, dx in the low word. Two windows with the same origin also
  // return 0, as a failure does.
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND WINAPI WindowFromPoint(POINT Point) {
  Lock lk(WmMutex());
  Window *w = WindowAtLocked(Point, false);
  return w ? w->handle : nullptr;
}

// Point is in the parent's client coordinates, and only direct children are considered, without
// the descent of WindowAtLocked.
HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  Lock lk(WmMutex());
  Window *p = FindWindowOrFailLocked(hWndParent);
  if (!p) return nullptr;
  // Outside the window: none; on its scroll bar or where no child is: the window.
  RECT whole = {0, 0, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top};
  if (!PtInRect(&whole, Point)) return nullptr;
  RECT c = ClientRectOf(p);
  if (!PtInRect(&c, Point)) return hWndParent;
  // The topmost child there, shown or hidden.
  Window *top = nullptr;
  RECT at = {Point.x, Point.y, Point.x + 1, Point.y + 1};
  ForChildrenInLocked(p, at, [&top](Window *c) {
    if (!top || InFrontOfLocked(c, top)) top = c;
    return true;
  });
  return top ? top->handle : hWndParent;
}

}  // extern "C"
