// Device contexts: of the screen, of windows (GetDC, BeginPaint) and in
// memory; their clipping, attributes and capabilities.
#include "gdi/gdi.h"

namespace cesim::gdi {

using wm::Lock;
using wm::Window;
using wm::WmMutex;

// Gives the part of w that shows, in screen coordinates: its window or client rectangle, cut to
// the screen, to the optional within and to its ancestors' client areas, less whatever lies over
// it. The result is empty for a hidden or dying window. The caller holds WmMutex.
Rects VisibleRegionLocked(const Window *w, const RECT *within, bool whole, bool ownSurface) {
  if (!w || !wm::IsVisibleLocked(w) || w->destroying) return {};
  Surface &screen = wm::ScreenSurfaceLocked();
  RECT area = whole ? wm::ScreenRectLocked(w) : wm::ClientScreenRectLocked(w);
  Rects r{Intersect(area, RECT{0, 0, screen.width, screen.height})};
  if (within) r.front() = Intersect(r.front(), *within);
  if (RectEmpty(r.front())) return {};
  // Children are clipped to their parents' client areas.
  for (const Window *a = w->parent; a; a = a->parent) ClipToRect(&r, wm::ClientScreenRectLocked(a));
  if (r.empty()) return r;
  // Every window clips the windows in front of it at each level, and its
  // children.  Siblings are looked up by place, not walked.
  auto subtractChildren = [&r](const Window *parent, const Window *below) {
    // Child rectangles are relative to the parent's client origin while r is in screen
    // coordinates. The search box is therefore shifted by -o, and each child found is shifted back
    // by +o before it is subtracted.
    POINT o = wm::ClientOriginLocked(parent);
    RECT box = BoundingBox(r);
    RECT area = {box.left - o.x, box.top - o.y, box.right - o.x, box.bottom - o.y};
    wm::ForChildrenInLocked(parent, area, [&](Window *s) {
      // Returning true goes on to the next child; the walk ends early once nothing of r is left.
      if (s == below || !(s->style & WS_VISIBLE) || s->destroying) return true;
      // With a null below, as for w's own children, each visible child counts; otherwise only
      // siblings in front of below do.
      if (below && !wm::InFrontOfLocked(s, below)) return true;
      RECT sr = s->rect;
      OffsetRect(&sr, o.x, o.y);
      SubtractRect(&r, sr);
      return !r.empty();
    });
  };
  // Climbs from w to its top-level window. At each level with a parent, the siblings in front of a
  // are taken away; at the top, the other top-level windows are.
  for (const Window *a = w; a && !r.empty(); a = a->parent) {
    if (a->parent) {
      subtractChildren(a->parent, a);
      continue;
    }
    // With its own surface the window is not covered by other top-level windows, so only its own
    // tree clips it.
    if (ownSurface) break;
    for (const Window *s : wm::TopLevelLocked()) {
      // The list runs from front to back, so the windows behind a need no look.
      if (s == a) break;
      if ((s->style & WS_VISIBLE) && !s->destroying) SubtractRect(&r, wm::ScreenRectLocked(s));
    }
  }
  if (!r.empty()) subtractChildren(w, nullptr);
  return r;
}

// Gives the surface, origin and clip to draw with. The clip points at dc->effective, so it holds
// only under the lock and until the context's region is worked out again.
Target TargetLocked(Dc *dc) {
  Target t;
  uint64_t layout = wm::LayoutGenerationLocked();
  // The effective region is reused while neither the context's clip nor the window layout has
  // changed. Code that alters hasClip or clip on a context already in use must raise clipVersion,
  // or drawing keeps the old region. Window layout does not matter to a memory context.
  bool fresh = dc->cachedClipVersion == dc->clipVersion &&
               (dc->type == Dc::Type::Memory || dc->cachedLayout == layout);
  switch (dc->type) {
    case Dc::Type::Memory:
      t.surface = &dc->bitmap->surface;
      if (!fresh) dc->effective = Rects{RECT{0, 0, t.surface->width, t.surface->height}};
      break;
    case Dc::Type::Screen: {
      t.surface = &wm::ScreenSurfaceLocked();
      if (!fresh) dc->effective = Rects{RECT{0, 0, t.surface->width, t.surface->height}};
      break;
    }
    case Dc::Type::Window: {
      Window *w = wm::FindWindowLocked(dc->hwnd);
      if (!w) {
        // The window is gone: the empty clip leaves nothing to draw on, and no surface is set. The
        // early return also skips the cache stamps.
        dc->effective.clear();
        t.clip = &dc->effective;
        return t;
      }
      t.surface = &wm::ScreenSurfaceLocked();
      t.origin = wm::ClientOriginLocked(w);
      if (!fresh) dc->effective = VisibleRegionLocked(w);
      break;
    }
  }
  if (!fresh) {
    if (dc->hasClip) {
      // The stored clip is in the context's own coordinates, so a copy is moved to surface
      // coordinates. A window at (100, 50) with a clip from (10, 10) tests from (110, 60) on the
      // surface.
      Rects clip = dc->clip;
      OffsetRegion(&clip, t.origin.x, t.origin.y);
      dc->effective = IntersectRegions(dc->effective, clip);
    }
    dc->cachedLayout = layout;
    dc->cachedClipVersion = dc->clipVersion;
  }
  t.clip = &dc->effective;
  return t;
}

namespace {

// The clip of a device context in its own coordinates, without the clip
// region: the surface, or the window's client area.
RECT BaseRectLocked(Dc *dc) {
  if (dc->type == Dc::Type::Memory) return RECT{0, 0, dc->bitmap->surface.width, dc->bitmap->surface.height};
  if (dc->type == Dc::Type::Screen) {
    Surface &s = wm::ScreenSurfaceLocked();
    return RECT{0, 0, s.width, s.height};
  }
  Window *w = wm::FindWindowLocked(dc->hwnd);
  // A vanished window gives an empty rectangle, so a clip started from it is empty too.
  return w ? wm::ClientRectOf(w) : RECT{0, 0, 0, 0};
}

}  // namespace

}  // namespace cesim::gdi

namespace cesim::wm {

// BeginPaint takes the update region away and erases if needed, so the pair leaves the window with
// nothing pending although nothing else is drawn.
void DefaultPaint(HWND hwnd) {
  PAINTSTRUCT ps;
  if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
}

// The rectangles are destinations on the screen; each one's source lies at the same place less
// (dx, dy). The caller holds WmMutex.
void MovePixelsLocked(const std::vector<RECT> &to, int dx, int dy) {
  gdi::Surface &s = ScreenSurfaceLocked();
  // Everything is read before anything is written: the rectangles' sources
  // may lie under other rectangles' destinations.
  struct Piece {
    RECT r;
    std::vector<uint32_t> pixels;
  };
  std::vector<Piece> pieces;
  for (const RECT &t : to) {
    RECT r = gdi::Intersect(t, RECT{0, 0, s.width, s.height});
    // The destination is cut to the screen first. If the source then still crosses an edge, the
    // whole rectangle is skipped, not trimmed: with dx = 10 and r.left = 5 the source would start
    // at -5.
    RECT from = {r.left - dx, r.top - dy, r.right - dx, r.bottom - dy};
    if (gdi::RectEmpty(r) || from.left < 0 || from.top < 0 || from.right > s.width || from.bottom > s.height)
      continue;
    int n = r.right - r.left;
    Piece p{r, std::vector<uint32_t>(size_t(n) * size_t(r.bottom - r.top))};
    for (int y = r.top; y < r.bottom; ++y) s.ReadRow(from.left, y - dy, n, &p.pixels[size_t(y - r.top) * size_t(n)]);
    pieces.push_back(std::move(p));
  }
  for (const Piece &p : pieces) {
    int n = p.r.right - p.r.left;
    for (int y = p.r.top; y < p.r.bottom; ++y)
      s.WriteRow(p.r.left, y, n, &p.pixels[size_t(y - p.r.top) * size_t(n)]);
  }
}

// Sends WM_ERASEBKGND ahead of painting. It acts only on the window's own thread, and only when an
// erase is pending and there is something to update.
void EraseBackgroundNow(HWND hwnd) {
  using namespace cesim::gdi;
  HDC hdc;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || w->threadId != CurrentThreadId() || !w->erasePending || w->update.empty()) return;
    hdc = NewDcLocked(Dc::Type::Window, hwnd);
    Dc *dc = FindDcLocked(hdc);
    dc->hasClip = true;
    // The region is copied, not taken, so the update stays for a later BeginPaint.
    dc->clip = w->update;
  }
  // Sent without the lock, since the window procedure can run arbitrary code and call back in
  // here. The context and the window are looked up again afterwards because either may be gone by
  // then.
  LRESULT erased = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
  Lock lk(WmMutex());
  if (Dc *dc = FindDcLocked(hdc)) FreeDcLocked(dc);
  Window *w = FindWindowLocked(hwnd);
  // If the procedure returned 0 the flag stays set, and BeginPaint sends the message again.
  if (w && erased) w->erasePending = false;
}

// Fills the context's clip box with the class brush. Without a window, class or brush it returns
// 0, which tells the sender that the background is still to be erased.
LRESULT DefaultEraseBackground(HWND hwnd, HDC hdc) {
  HBRUSH brush;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || !w->cls || !w->cls->background) return 0;
    // Only the handle is carried out of the locked block; GetClipBox below takes the lock itself.
    brush = w->cls->background;
  }
  RECT r;
  if (GetClipBox(hdc, &r) == ERROR) return 0;
  return FillRect(hdc, &r, brush) ? 1 : 0;
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::Window;
using cesim::wm::WmMutex;

extern "C" {

HDC WINAPI GetDC(HWND hWnd) {
  Lock lk(WmMutex());
  if (!hWnd) return NewDcLocked(Dc::Type::Screen, nullptr);
  if (!wm::FindWindowOrFailLocked(hWnd)) return nullptr;
  return NewDcLocked(Dc::Type::Window, hWnd);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hDC);
  // Memory contexts end with DeleteDC and paint contexts with EndPaint. A context from
  // GetDC(nullptr) has no window, so it must be released with a null hWnd.
  if (!dc || dc->type == Dc::Type::Memory || dc->paint || dc->hwnd != hWnd) return 0;
  FreeDcLocked(dc);
  return 1;
}

HWND WINAPI WindowFromDC(HDC hDC) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hDC);
  return dc ? dc->hwnd : nullptr;
}

// Takes over the window's update region as the clip of a new paint context, then erases through
// that context. The region counts as handled from here on, not from EndPaint, so invalidation
// during painting starts a new one.
HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
  if (!lpPaint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HDC hdc;
  bool erase;
  RECT box;
  {
    Lock lk(WmMutex());
    Window *w = wm::FindWindowOrFailLocked(hWnd);
    if (!w) return nullptr;
    Rects update;
    // The region and the erase flag are taken before ClearUpdateLocked resets the window's update
    // state.
    update.swap(w->update);
    erase = w->erasePending;
    wm::ClearUpdateLocked(w);
    hdc = NewDcLocked(Dc::Type::Window, hWnd);
    Dc *dc = FindDcLocked(hdc);
    dc->paint = true;
    dc->hasClip = true;
    dc->clip.swap(update);
    // rcPaint: what of the update region the window shows (its children and
    // the windows in front of it clip it), the paint context's clip box.
    Target t = TargetLocked(dc);
    box = BoundingBox(*t.clip);
    // The clip is in screen coordinates and rcPaint in client ones: a box from (110, 60) in a
    // window at (100, 50) becomes one from (10, 10).
    if (!RectEmpty(box)) OffsetRect(&box, -t.origin.x, -t.origin.y);
  }
  BOOL fErase = erase ? TRUE : FALSE;
  // Sent after the lock is released. fErase ends up TRUE only if an erase was pending and the
  // procedure returned 0, which leaves the erasing to the painter.
  if (erase) fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? FALSE : TRUE;
  memset(lpPaint, 0, sizeof *lpPaint);
  lpPaint->hdc = hdc;
  lpPaint->fErase = fErase;
  lpPaint->rcPaint = box;
  return hdc;
}

BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT *lpPaint) {
  if (!lpPaint) return FALSE;
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(lpPaint->hdc);
  // Only a context from BeginPaint on this same window is accepted, so one from GetDC cannot be
  // freed here.
  if (!dc || !dc->paint || dc->hwnd != hWnd) return FALSE;
  FreeDcLocked(dc);
  return TRUE;
}

// The given context is only checked for validity and nothing is taken from it; null is allowed.
// Depth and size come from the bitmap in the new memory context.
HDC WINAPI CreateCompatibleDC(HDC hdc) {
  Lock lk(WmMutex());
  if (hdc && !FindDcLocked(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return NewDcLocked(Dc::Type::Memory, nullptr);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FreeDcLocked(dc);
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int nIndex) {
  Lock lk(WmMutex());
  Dc *dc = FindDcLocked(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  wm::Display d = wm::CurrentDisplayLocked();
  switch (nIndex) {
    case TECHNOLOGY:
      return DT_RASDISPLAY;
    case HORZRES:
      return d.width;
    case VERTRES:
      return d.height;
    case HORZSIZE:
      // Millimetres from pixels at 25.4 to the inch, in whole numbers: 800 pixels at 96 dpi give
      // 203200 / 960 = 211.
      return d.width * 254 / (d.dpi * 10);
    case VERTSIZE:
      return d.height * 254 / (d.dpiY * 10);
    case BITSPIXEL:
      // This depends on the context, while the sizes and resolutions describe the display even for
      // a memory context.
      return dc->type == Dc::Type::Memory ? dc->bitmap->surface.bpp : 32;
    case PLANES:
      return 1;
    case NUMCOLORS:
      // The customary answer for devices with more than 8 bits per pixel.
      return -1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_STRETCHBLT;
    case LOGPIXELSX:
      return d.dpi;
    case LOGPIXELSY:
      return d.dpiY;
    default:
      return 0;
  }
}

// ---- attributes -------------------------------------------------------------------------------

#define DC_OR_FAIL(failValue)                \
  Lock lk(WmMutex());                        \
  Dc *dc = FindDcLocked(hdc);                \
  if (!dc) {                                 \
    SetLastError(ERROR_INVALID_HANDLE);      \
    return failValue;                        \
  }

// DC_OR_FAIL declares lk and dc in the function's own scope, so the lock is held until the return.
// Failure gives 0, otherwise the previous mode is returned.
int WINAPI SetBkMode(HDC hdc, int mode) {
  DC_OR_FAIL(0)
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->bkMode;
  dc->bkMode = mode;
  return old;
}

int WINAPI GetBkMode(HDC hdc) {
  DC_OR_FAIL(0)
  return dc->bkMode;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  DC_OR_FAIL(CLR_INVALID)
  COLORREF old = dc->bkColor;
  // The high byte is dropped, so a colour stored here can never be mistaken for CLR_INVALID, which
  // has all bits set.
  dc->bkColor = color & 0xFFFFFF;
  return old;
}

COLORREF WINAPI GetBkColor(HDC hdc) {
  DC_OR_FAIL(CLR_INVALID)
  return dc->bkColor;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  DC_OR_FAIL(CLR_INVALID)
  COLORREF old = dc->textColor;
  dc->textColor = color & 0xFFFFFF;
  return old;
}

COLORREF WINAPI GetTextColor(HDC hdc) {
  DC_OR_FAIL(CLR_INVALID)
  return dc->textColor;
}

int WINAPI SetStretchBltMode(HDC hdc, int mode) {
  DC_OR_FAIL(0)
  if (mode < BLACKONWHITE || mode > BILINEAR) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int old = dc->stretchMode;
  dc->stretchMode = mode;
  return old;
}

int WINAPI GetStretchBltMode(HDC hdc) {
  DC_OR_FAIL(0)
  return dc->stretchMode;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt) {
  DC_OR_FAIL(FALSE)
  if (lppt) *lppt = dc->pos;
  dc->pos = POINT{x, y};
  return TRUE;
}

// ---- clipping ------------------------------------------------------------------------------------

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn) {
  DC_OR_FAIL(ERROR)
  if (!hrgn) {
    dc->hasClip = false;
    dc->clip.clear();
  } else {
    Region *r = FindLocked<Region>(hrgn, Kind::Region);
    if (!r) {
      SetLastError(ERROR_INVALID_HANDLE);
      return ERROR;
    }
    dc->hasClip = true;
    // The rectangles are copied, so later changes to the region, or its deletion, do not affect
    // the context.
    dc->clip = r->rects;
  }
  // Makes TargetLocked below rebuild the effective region. The type returned is that of what can
  // really be drawn on, so a plain rectangle may come back as complex when other windows overlap
  // it.
  ++dc->clipVersion;
  Target t = TargetLocked(dc);
  return RegionType(*t.clip);
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect) {
  DC_OR_FAIL(ERROR)
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return ERROR;
  }
  // The box covers the visible part as well as the chosen clip, and is turned back into the
  // context's own coordinates.
  Target t = TargetLocked(dc);
  RECT b = BoundingBox(*t.clip);
  if (!RectEmpty(b)) OffsetRect(&b, -t.origin.x, -t.origin.y);
  *lprect = b;
  return RegionType(*t.clip);
}

int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DC_OR_FAIL(ERROR)
  if (!dc->hasClip) {
    dc->hasClip = true;
    // Without a clip there is nothing to intersect, so it starts as the whole surface or client
    // area. From then on it is fixed: a window that grows later keeps the old limit until
    // SelectClipRgn removes or replaces it.
    dc->clip = Rects{BaseRectLocked(dc)};
  }
  ClipToRect(&dc->clip, RECT{left, top, right, bottom});
  ++dc->clipVersion;
  return RegionType(*TargetLocked(dc).clip);
}

int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  DC_OR_FAIL(ERROR)
  if (!dc->hasClip) {
    dc->hasClip = true;
    dc->clip = Rects{BaseRectLocked(dc)};
  }
  // Subtraction needs a region to start from, hence the same first step as in IntersectClipRect.
  // Cutting the middle out of one rectangle leaves several.
  SubtractRect(&dc->clip, RECT{left, top, right, bottom});
  ++dc->clipVersion;
  return RegionType(*TargetLocked(dc).clip);
}

}  // extern "C"
