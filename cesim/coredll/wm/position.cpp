// SetWindowPos and its two short forms (MoveWindow, BringWindowToTop): a
// window's place, size, z-order and visibility change, and what the change
// uncovers and shows is repainted.
#include "wm/window_internal.h"

#include "gdi/gdi.h"

namespace cesim::wm {

namespace {

// What a SetWindowPos call changed, for the repaint that follows it.
struct Change {
  bool visible = false;    // the window was visible before
  bool moved = false, sized = false, reordered = false, shown = false, hidden = false;
  gdi::Rects showed;       // what it and its descendants showed before, screen coordinates
  POINT oldOrigin{};       // its client origin before
  // Moved or resized, visible: the pixels it and its descendants show go
  // with it (a resized window of a class without CS_HREDRAW / CS_VREDRAW).
  bool copyBits = false;
  gdi::Rects valid;        // then: what they showed painted before (screen coordinates)
};

// What a window and its visible descendants show on the screen and have
// painted (outside their update regions), in screen coordinates.
gdi::Rects PaintedSubtreeLocked(Window *w) {
  std::vector<Window *> tree;
  CollectSubtree(w, &tree);
  gdi::Rects out;
  for (Window *t : tree) {
    if (!IsVisibleLocked(t)) continue;
    gdi::Rects shown = gdi::VisibleRegionLocked(t);
    POINT o = ClientOriginLocked(t);
    for (RECT u : t->update) {
      OffsetRect(&u, o.x, o.y);
      gdi::SubtractRect(&shown, u);
    }
    out.insert(out.end(), shown.begin(), shown.end());
  }
  return out;
}

// What a window and its visible descendants show, in screen coordinates:
// their whole windows less what their parents' edges and the windows in front
// of them hide.  For a child window, what it shows within its top-level
// window: the top-level windows in front of that one do not cut it.
gdi::Rects ShownSubtreeLocked(Window *w) {
  std::vector<Window *> tree;
  CollectSubtree(w, &tree);
  gdi::Rects out;
  for (Window *t : tree) {
    if (!IsVisibleLocked(t)) continue;
    gdi::Rects shown = gdi::VisibleRegionLocked(t, nullptr, true, w->parent != nullptr);
    out.insert(out.end(), shown.begin(), shown.end());
  }
  return out;
}

// Invalidates, in the windows that show there now, what the changed window
// showed before: a window that moves, shrinks, goes back or is hidden uncovers
// only what it showed, never what the windows in front of it show.  A child
// window's change is one inside its top-level window, as each top-level
// window of desktop Win32 keeps a surface of its own: what it uncovers of its
// parent and siblings is invalidated there also where another top-level
// window covers them (the paint context still draws only what they show).
void UncoverLocked(const Change &c, Window *root, std::vector<HWND> *touched, const Window *skip = nullptr) {
  for (const RECT &r : c.showed) InvalidateScreenAreaLocked(r, root, touched, skip, root != nullptr);
}

// Repaints after a change: what the window uncovers is invalidated in the
// windows below it; what a hidden or resized window uncovers is erased at
// once, what a moved one uncovers at the next paint.  A window moved or
// resized keeps what it and its descendants showed (those pixels go with it,
// see Change): only the parts none of them showed before are exposed, and a
// resized window is erased at once.  A window shown or raised (or moved with
// SWP_NOCOPYBITS) is exposed with its subtree.  The windows to be erased at
// once are added to `eraseNow` (erased after the lock is released).
void RepaintAfterChangeLocked(Window *w, Change &c, std::vector<HWND> *eraseNow) {
  std::vector<HWND> uncovered;
  if (c.copyBits) {
    POINT o = ClientOriginLocked(w);
    int dx = o.x - c.oldOrigin.x, dy = o.y - c.oldOrigin.y;
    gdi::OffsetRegion(&c.valid, dx, dy);
    std::vector<Window *> tree;
    CollectSubtree(w, &tree);
    gdi::Rects now;
    for (Window *t : tree) {
      if (!IsVisibleLocked(t)) continue;
      gdi::Rects shown = gdi::VisibleRegionLocked(t);
      now.insert(now.end(), shown.begin(), shown.end());
    }
    gdi::Rects kept = gdi::IntersectRegions(c.valid, now);
    if (dx || dy) MovePixelsLocked(kept, dx, dy);
    UncoverLocked(c, w->parent, &uncovered, w);
    for (Window *t : tree) {
      if (!IsVisibleLocked(t)) continue;
      POINT to = ClientOriginLocked(t);
      gdi::Rects rest = gdi::SubtractRegions(gdi::VisibleRegionLocked(t), kept);
      for (RECT r : rest) {
        OffsetRect(&r, -to.x, -to.y);
        ExposeLocked(t, &r, true);
      }
      PaintNonClientLocked(t);
    }
    if (c.sized) eraseNow->push_back(w->handle);
  } else if (c.visible && (c.moved || c.sized || c.hidden || c.reordered)) {
    UncoverLocked(c, w->parent, &uncovered);
  }
  if (c.hidden || c.sized) eraseNow->insert(eraseNow->end(), uncovered.begin(), uncovered.end());
  if (!c.copyBits && IsVisibleLocked(w) && (c.shown || c.moved || c.sized || c.reordered)) {
    std::vector<Window *> tree;
    CollectSubtree(w, &tree);
    for (Window *t : tree) {
      if (!IsVisibleLocked(t)) continue;
      ExposeLocked(t, nullptr, true);
      PaintNonClientLocked(t);
      // A shown or resized window has its background erased at once.
      if (c.shown || c.sized) eraseNow->push_back(t->handle);
    }
  }
}

}  // namespace

BOOL SetWindowPosImpl(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  WINDOWPOS wp;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    if (!(uFlags & SWP_NOZORDER) && hWndInsertAfter != HWND_TOP && hWndInsertAfter != HWND_BOTTOM &&
        hWndInsertAfter != HWND_TOPMOST && hWndInsertAfter != HWND_NOTOPMOST) {
      Window *after = FindWindowOrFailLocked(hWndInsertAfter);
      if (!after) return FALSE;
      if (&SiblingsLocked(after) != &SiblingsLocked(w)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    // WM_WINDOWPOSCHANGING carries the caller's values, also those that
    // SWP_NOMOVE and SWP_NOSIZE tell to ignore.
    wp.hwnd = hWnd;
    wp.hwndInsertAfter = hWndInsertAfter;
    wp.x = X;
    wp.y = Y;
    wp.cx = cx < 0 ? 0 : cx;
    wp.cy = cy < 0 ? 0 : cy;
    wp.flags = uFlags;
  }
  Send(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool activate = false, hiddenForeground = false;
  std::vector<HWND> eraseNow;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    UINT flags = wp.flags;
    bool visible = IsVisibleLocked(w);
    RECT newRect = w->rect;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&newRect, wp.x - w->rect.left, wp.y - w->rect.top);
    if (!(flags & SWP_NOSIZE)) {
      newRect.right = newRect.left + std::max(wp.cx, 0);
      newRect.bottom = newRect.top + std::max(wp.cy, 0);
    }
    bool moved = newRect.left != w->rect.left || newRect.top != w->rect.top;
    bool sized = (newRect.right - newRect.left) != (w->rect.right - w->rect.left) ||
                 (newRect.bottom - newRect.top) != (w->rect.bottom - w->rect.top);
    bool reordered = !(flags & SWP_NOZORDER);
    bool shown = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
    bool hidden = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
    if (!moved) flags |= SWP_NOMOVE;
    if (!sized) flags |= SWP_NOSIZE;
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE) && !w->parent) activate = true;
    if (!moved && !sized && !reordered && !shown && !hidden) {
      // Nothing changes: no WM_WINDOWPOSCHANGED.
      lk.unlock();
      if (activate) ActivateWindow(hWnd);
      return TRUE;
    }
    // A window moved or resized keeps what it and its descendants showed:
    // those pixels go with it, and only what they did not show before needs
    // painting (SWP_NOCOPYBITS, or a resize of a class with CS_HREDRAW or
    // CS_VREDRAW: all).
    Change c;
    c.visible = visible;
    c.moved = moved;
    c.sized = sized;
    c.reordered = reordered;
    c.shown = shown;
    c.hidden = hidden;
    if (visible) c.showed = ShownSubtreeLocked(w);
    bool redrawsWhole = sized && w->cls && (w->cls->style & (CS_HREDRAW | CS_VREDRAW));
    c.copyBits = (moved || sized) && !redrawsWhole && !reordered && !shown && !hidden && visible &&
                 !(flags & (SWP_NOCOPYBITS | SWP_NOREDRAW));
    c.oldOrigin = ClientOriginLocked(w);
    if (c.copyBits) c.valid = PaintedSubtreeLocked(w);
    if (moved || sized) {
      w->rect = newRect;
      ReindexLocked(w);
    }
    if (reordered) {
      HWND after = wp.hwndInsertAfter;
      if (!w->parent) {
        if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      }
      UnlinkLocked(w);
      if (!w->parent) {
        if (after == HWND_BOTTOM) {
          InsertTopLevelLocked(w, false);
        } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
          InsertTopLevelLocked(w, true);
        } else {
          InsertTopLevelAfterLocked(w, FindWindowLocked(after));
        }
      } else if (after == HWND_BOTTOM) {
        InsertChildLocked(w, false);
      } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        InsertChildLocked(w, true);
      } else {
        InsertChildAfterLocked(w, FindWindowLocked(after));
      }
    }
    if (shown) w->style |= WS_VISIBLE;
    if (hidden) {
      w->style &= ~WS_VISIBLE;
      // A hidden window has nothing to paint.
      std::vector<Window *> gone;
      if (w->queue)
        for (Window *d : w->queue->dirty)
          if (IsInSubtree(w, d)) gone.push_back(d);
      for (Window *d : gone) ClearUpdateLocked(d);
      hiddenForeground = TableLocked().foreground == hWnd;
    }
    BumpLayoutLocked();
    if (!(flags & SWP_NOREDRAW)) RepaintAfterChangeLocked(w, c, &eraseNow);
    wp.flags = flags;
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  if (activate) ActivateWindow(hWnd);
  std::sort(eraseNow.begin(), eraseNow.end());
  eraseNow.erase(std::unique(eraseNow.begin(), eraseNow.end()), eraseNow.end());
  for (HWND h : eraseNow) EraseBackgroundNow(h);
  Send(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (hiddenForeground) ActivateNext(hWnd);
  return TRUE;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  return SetWindowPosImpl(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

}  // extern "C"
