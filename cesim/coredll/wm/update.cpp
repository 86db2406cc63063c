// Update regions: invalidation and the choice of the window that gets WM_PAINT.
#include "wm/wm.h"

#include "gdi/gdi.h"

namespace cesim::wm {

using gdi::Rects;

void SetUpdateLocked(Window *w, std::vector<RECT> &&update) {
  w->update = std::move(update);
  if (w->update.empty()) {
    ClearUpdateLocked(w);
    return;
  }
  if (!w->listedDirty && w->queue) {
    w->queue->dirty.insert(w);
    w->listedDirty = true;
  }
}

void ClearUpdateLocked(Window *w) {
  w->update.clear();
  w->erasePending = false;
  if (w->listedDirty && w->queue) w->queue->dirty.erase(w);
  w->listedDirty = false;
}

namespace {

bool AddToUpdateLocked(Window *w, const Rects &area, bool erase) {
  if (area.empty()) return false;
  bool wasEmpty = w->update.empty();
  for (const RECT &v : area) gdi::AddRect(&w->update, v);
  if (erase) w->erasePending = true;
  if (!w->listedDirty && w->queue) {
    w->queue->dirty.insert(w);
    w->listedDirty = true;
  }
  if (wasEmpty && w->queue) WakeLocked(w->queue.get());
  return true;
}

// The rectangle (client coordinates, null: all) within the client area, or
// nothing for a window that cannot paint.
bool RequestedRect(const Window *w, const RECT *clientRect, RECT *r) {
  if (w->destroying || !IsVisibleLocked(w)) return false;  // a hidden window has nothing to paint
  RECT client = ClientRectOf(w);
  *r = clientRect ? gdi::Intersect(*clientRect, client) : client;
  return !gdi::RectEmpty(*r);
}

}  // namespace

bool InvalidateLocked(Window *w, const RECT *clientRect, bool erase) {
  RECT r;
  if (!RequestedRect(w, clientRect, &r)) return false;
  // What lies outside the parents' client areas and under the window's
  // visible children is left out; the windows in front of it (its siblings
  // and other programs' windows alike) and the screen's edges are not: a
  // covered window is painted too, its paint context being clipped to what
  // it shows.
  POINT o = ClientOriginLocked(w);
  Rects area{r};
  for (const Window *a = w->parent; a && !area.empty(); a = a->parent) {
    RECT p = ClientScreenRectLocked(a);
    OffsetRect(&p, -o.x, -o.y);
    gdi::ClipToRect(&area, p);
  }
  if (!area.empty() && !w->children.empty()) {
    ForChildrenInLocked(w, r, [&area](Window *child) {
      if ((child->style & WS_VISIBLE) && !child->destroying) gdi::SubtractRect(&area, child->rect);
      return !area.empty();
    });
  }
  return AddToUpdateLocked(w, area, erase);
}

bool ExposeLocked(Window *w, const RECT *clientRect, bool erase, bool ownSurface) {
  RECT r;
  if (!RequestedRect(w, clientRect, &r)) return false;
  // Only what the window shows: its children, the windows in front of it and
  // what lies outside its parents or the screen are left out.
  POINT o = ClientOriginLocked(w);
  RECT onScreen = {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
  Rects visible = gdi::VisibleRegionLocked(w, &onScreen, false, ownSurface);
  gdi::OffsetRegion(&visible, -o.x, -o.y);
  gdi::ClipToRect(&visible, r);
  return AddToUpdateLocked(w, visible, erase);
}

namespace {

void InvalidateTreeArea(Window *w, const RECT &screenRect, std::vector<HWND> *touched, const Window *skip,
                        bool ownSurface) {
  if (!(w->style & WS_VISIBLE) || w->destroying || w == skip) return;
  RECT s = ScreenRectLocked(w);
  RECT i = gdi::Intersect(s, screenRect);
  if (gdi::RectEmpty(i)) return;
  RECT c = {i.left - s.left, i.top - s.top, i.right - s.left, i.bottom - s.top};
  if (ExposeLocked(w, &c, true, ownSurface) && touched) touched->push_back(w->handle);
  if (VScrollWidthLocked(w) > 0 && c.right > ClientRectOf(w).right) PaintNonClientLocked(w);
  ForChildrenInLocked(w, c, [&](Window *child) {
    InvalidateTreeArea(child, screenRect, touched, skip, ownSurface);
    return true;
  });
}

// How many parents a window has (0 for a top-level window).
int Depth(const Window *w) {
  int d = 0;
  for (; w->parent; w = w->parent) ++d;
  return d;
}

}  // namespace

void InvalidateScreenAreaLocked(const RECT &screenRect, Window *root, std::vector<HWND> *touched,
                                const Window *skip, bool ownSurface) {
  if (root) {
    InvalidateTreeArea(root, screenRect, touched, skip, ownSurface);
    return;
  }
  for (Window *w : TopLevelLocked()) InvalidateTreeArea(w, screenRect, touched, skip, false);
  ClearDesktopAreaLocked(screenRect);
}

bool PaintsBeforeLocked(const Window *a, const Window *b) {
  if (a == b) return false;
  // Both walk up to the same depth, then to the children of a common parent.
  int da = Depth(a), db = Depth(b);
  const Window *x = a, *y = b;
  while (da > db) {
    x = x->parent;
    --da;
  }
  while (db > da) {
    y = y->parent;
    --db;
  }
  if (x == y) return x == a;  // the ancestor first
  while (x->parent != y->parent) {
    x = x->parent;
    y = y->parent;
  }
  return InFrontOfLocked(x, y);
}

Window *FindPaintWindowLocked(ThreadQueue *q) {
  Window *best = nullptr;
  std::vector<Window *> stale;
  for (Window *w : q->dirty) {
    if (w->update.empty()) {
      stale.push_back(w);
      continue;
    }
    if (!IsVisibleLocked(w)) continue;
    if (!best || PaintsBeforeLocked(w, best)) best = w;
  }
  for (Window *w : stale) {
    q->dirty.erase(w);
    w->listedDirty = false;
  }
  return best;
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
    if (w->update.empty()) ClearUpdateLocked(w);
  } else {
    ClearUpdateLocked(w);
  }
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
  // The window, then its invalid children (parents first), each painted now.
  std::vector<HWND> order;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    if (!IsVisibleLocked(w)) return TRUE;
    if (!w->update.empty()) order.push_back(hWnd);
    if (!w->children.empty() && w->queue) {
      std::vector<Window *> below;
      for (Window *d : w->queue->dirty) {
        if (d == w || d->update.empty() || !IsVisibleLocked(d)) continue;
        const Window *a = d->parent;
        while (a && a != w) a = a->parent;
        if (a) below.push_back(d);
      }
      std::sort(below.begin(), below.end(), [](Window *x, Window *y) { return PaintsBeforeLocked(x, y); });
      for (Window *d : below) order.push_back(d->handle);
    }
  }
  for (HWND h : order) {
    {
      Lock lk(WmMutex());
      Window *w = FindWindowLocked(h);
      if (!w || w->update.empty() || !IsVisibleLocked(w)) continue;
    }
    SendMessageW(h, WM_PAINT, 0, 0);
  }
  return TRUE;
}

}  // extern "C"
