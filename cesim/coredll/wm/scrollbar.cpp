// The standard vertical scroll bar of a window with WS_VSCROLL: the window's
// one non-client part.  It is a strip of SM_CXVSCROLL pixels at the window's
// right edge, outside the client area, drawn by the system straight onto the
// screen (a track with a thumb, no arrow buttons) whenever the bar changes or
// the window shows it anew.  DefWindowProcW answers WM_NCHITTEST with
// HTVSCROLL over it and tracks the pen after a WM_NCLBUTTONDOWN there,
// sending WM_VSCROLL to the window.
//
// The state: each window's settings in its ScrollBar (wm.h), and while the pen
// holds the bar, a Tracking of the modal loop (below).
//
// Simpler than the platform's bar, on purpose (nothing the device's programs
// use): no arrow buttons (so no SB_LINEUP/SB_LINEDOWN from the pen), no
// repeat while the pen is held on the track (one SB_PAGEUP/SB_PAGEDOWN per
// press), no horizontal bar and no scroll-bar control (SB_HORZ, SB_CTL fail
// with ERROR_NOT_SUPPORTED), no keyboard interface, fixed colours (no
// WM_CTLCOLORSCROLLBAR), and a thumb at least kMinThumb pixels long.
#include "wm/wm.h"

#include "cesim/screen.h"
#include "gdi/gdi.h"

namespace cesim::wm {

namespace {

constexpr COLORREF kTrackColor = RGB(220, 220, 220);
constexpr COLORREF kThumbColor = RGB(120, 120, 120);
constexpr int kMinThumb = 8;

// Where the bar's parts lie, in the window's coordinates (its top left is the
// client origin).
struct BarGeometry {
  RECT track{};      // the whole strip
  int thumbY = 0;    // top of the thumb
  int thumbCy = 0;   // 0: no thumb (nothing to scroll, or disabled)
};

// The largest position the page allows: nMax - max(nPage - 1, 0).
int MaxPos(const ScrollBar &b) { return b.max - std::max<int>(int(b.page) - 1, 0); }

bool Scrollable(const ScrollBar &b) { return b.max > b.min && b.disabled != ESB_DISABLE_BOTH && MaxPos(b) > b.min; }

BarGeometry GeometryOf(const Window *w) {
  BarGeometry g;
  int bar = VScrollWidthLocked(w);
  int cx = w->rect.right - w->rect.left, cy = w->rect.bottom - w->rect.top;
  g.track = RECT{cx - bar, 0, cx, std::max(cy, 0)};
  const ScrollBar &b = w->vbar;
  if (!Scrollable(b) || cy <= 0) return g;
  int64_t range = int64_t(b.max) - b.min + 1;
  int thumbCy = int(std::max<int64_t>(kMinThumb, int64_t(cy) * b.page / range));
  g.thumbCy = std::min(thumbCy, cy);
  int pos = b.tracking ? b.trackPos : b.pos;
  int span = MaxPos(b) - b.min;
  g.thumbY = int(int64_t(cy - g.thumbCy) * (pos - b.min) / span);
  return g;
}

// The position for a thumb whose top is at y (window coordinates).
int PosForThumb(const Window *w, const BarGeometry &g, int y) {
  const ScrollBar &b = w->vbar;
  int free = (g.track.bottom - g.track.top) - g.thumbCy;
  if (free <= 0) return b.min;
  y = std::clamp(y, 0, free);
  int span = MaxPos(b) - b.min;
  return b.min + int((int64_t(y) * span + free / 2) / free);
}

void Clamp(ScrollBar *b) {
  int range = b->max >= b->min ? b->max - b->min + 1 : 0;
  if (b->max < b->min) b->max = b->min;
  if (b->page > UINT(range)) b->page = UINT(range);
  b->pos = std::clamp(b->pos, b->min, std::max(b->min, MaxPos(*b)));
  b->trackPos = std::clamp(b->trackPos, b->min, std::max(b->min, MaxPos(*b)));
}

// Shows or hides the bar (WS_VSCROLL); answers whether the client size changed.
bool SetShownLocked(Window *w, bool show) {
  bool shown = (w->style & WS_VSCROLL) != 0;
  if (show == shown) return false;
  if (show) w->style |= WS_VSCROLL;
  else w->style &= ~DWORD(WS_VSCROLL);
  BumpLayoutLocked();
  // The client area changed its size: all of it that shows is painted again.
  ExposeLocked(w, nullptr, true);
  PaintNonClientLocked(w);
  return true;
}

Window *BarWindowLocked(HWND hwnd, int bar) {
  Window *w = FindWindowOrFailLocked(hwnd);
  if (!w) return nullptr;
  if (bar != SB_VERT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return w;
}

// Sends WM_SIZE with the client size after the bar came or went.
void SendClientSize(HWND hwnd) {
  RECT c = {0, 0, 0, 0};
  if (!GetClientRect(hwnd, &c)) return;
  SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right, c.bottom));
}

}  // namespace

void PaintNonClientLocked(Window *w) {
  if (VScrollWidthLocked(w) == 0 || !IsVisibleLocked(w) || w->destroying) return;
  BarGeometry g = GeometryOf(w);
  POINT o = ClientOriginLocked(w);
  RECT track = g.track;
  OffsetRect(&track, o.x, o.y);
  gdi::Rects visible = gdi::VisibleRegionLocked(w, &track, true);
  if (visible.empty()) return;
  gdi::Surface &s = ScreenSurfaceLocked();
  RECT thumb = {track.left + 1, track.top + g.thumbY, track.right - 1, track.top + g.thumbY + g.thumbCy};
  uint32_t trackPixel = gdi::ColorToPixel(kTrackColor), thumbPixel = gdi::ColorToPixel(kThumbColor);
  for (const RECT &v : visible) {
    RECT r = gdi::Intersect(v, RECT{0, 0, s.width, s.height});
    if (gdi::RectEmpty(r)) continue;
    s.FillRect(r, trackPixel);
    if (g.thumbCy > 0) {
      RECT t = gdi::Intersect(r, thumb);
      if (!gdi::RectEmpty(t)) s.FillRect(t, thumbPixel);
    }
  }
}

LRESULT DefaultHitTest(HWND hwnd, POINT screen) {
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(hwnd);
  if (!w) return HTNOWHERE;
  RECT client = ClientScreenRectLocked(w);
  if (PtInRect(&client, screen)) return HTCLIENT;
  RECT whole = ScreenRectLocked(w);
  if (PtInRect(&whole, screen) && VScrollWidthLocked(w) > 0) return HTVSCROLL;
  return HTNOWHERE;
}

namespace {

// A press on the bar being followed: which part of the bar the pen went
// down on, and for the thumb, where in it the pen holds it.
struct Tracking {
  enum Part { kNone, kPageUp, kPageDown, kThumb };
  HWND hwnd = nullptr;
  Part part = kNone;
  int grab = 0;

  // The y of a pen message in the window's coordinates.
  int YOf(const MSG &m) const {
    POINT p = host::PenScreenPoint(m);
    ScreenToClient(hwnd, &p);
    return int(p.y);
  }

  // Moves the thumb to where the pen is (y in window coordinates); answers
  // whether the track position changed, and the new one.
  bool Follow(int y, int *pos) const {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w) return false;
    BarGeometry g = GeometryOf(w);
    int p = PosForThumb(w, g, y - grab);
    if (p == w->vbar.trackPos) return false;
    w->vbar.trackPos = p;
    *pos = p;
    PaintNonClientLocked(w);
    return true;
  }

  // The thumb follows a pen message (SB_THUMBTRACK when it moved).
  void FollowPen(const MSG &m) const {
    int pos;
    if (part == kThumb && Follow(YOf(m), &pos)) SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
  }
};

}  // namespace

// The modal loop of a press on the bar: the pen is the window's (capture)
// until it is lifted.  Above or below the thumb the window pages once (no
// repeat while the pen is held); on the thumb it follows the pen.
void TrackScrollBar(HWND hwnd, POINT screen) {
  Tracking t;
  t.hwnd = hwnd;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || VScrollWidthLocked(w) == 0 || !Scrollable(w->vbar)) return;
    BarGeometry g = GeometryOf(w);
    POINT o = ClientOriginLocked(w);
    int y = screen.y - o.y;
    if (y < g.thumbY) t.part = Tracking::kPageUp;
    else if (y >= g.thumbY + g.thumbCy) t.part = Tracking::kPageDown;
    else t.part = Tracking::kThumb;
    if ((t.part == Tracking::kPageUp && (w->vbar.disabled & ESB_DISABLE_UP)) ||
        (t.part == Tracking::kPageDown && (w->vbar.disabled & ESB_DISABLE_DOWN)))
      return;
    if (t.part == Tracking::kThumb) {
      t.grab = y - g.thumbY;
      w->vbar.tracking = true;
      w->vbar.trackPos = w->vbar.pos;
    }
  }
  SetCapture(hwnd);
  if (t.part == Tracking::kPageUp || t.part == Tracking::kPageDown)
    SendMessageW(hwnd, WM_VSCROLL, t.part == Tracking::kPageUp ? SB_PAGEUP : SB_PAGEDOWN, 0);
  for (;;) {
    if (GetCapture() != hwnd || !IsWindow(hwnd)) break;
    MSG m;
    if (!host::NextModalMessage(&m)) break;
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
      t.FollowPen(m);
      break;
    }
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
      t.FollowPen(m);
      continue;
    }
    if (m.message == WM_LBUTTONDOWN || m.message == WM_NCLBUTTONDOWN) continue;  // the pen is already down
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (t.part == Tracking::kThumb) {
    int pos = 0;
    {
      Lock lk(WmMutex());
      Window *w = FindWindowLocked(hwnd);
      if (w) {
        pos = w->vbar.trackPos;
        w->vbar.tracking = false;
      }
    }
    SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, pos), 0);
  }
  SendMessageW(hwnd, WM_VSCROLL, SB_ENDSCROLL, 0);
  Lock lk(WmMutex());
  if (Window *w = FindWindowLocked(hwnd)) PaintNonClientLocked(w);
}

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

int WINAPI SetScrollInfo(HWND hwnd, int fnBar, LPCSCROLLINFO lpsi, BOOL fRedraw) {
  bool resized = false;
  int pos = 0;
  {
    Lock lk(WmMutex());
    Window *w = BarWindowLocked(hwnd, fnBar);
    if (!w) return 0;
    if (!lpsi || (lpsi->cbSize != sizeof(SCROLLINFO) && lpsi->cbSize != sizeof(SCROLLINFO) - sizeof(int))) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    ScrollBar &b = w->vbar;
    ScrollBar before = b;
    if (lpsi->fMask & SIF_RANGE) {
      b.min = lpsi->nMin;
      b.max = lpsi->nMax;
    }
    if (lpsi->fMask & SIF_PAGE) b.page = lpsi->nPage;
    if (lpsi->fMask & SIF_POS) b.pos = lpsi->nPos;
    Clamp(&b);
    pos = b.pos;
    if (lpsi->fMask & (SIF_RANGE | SIF_PAGE)) {
      // The bar is needed while the range is larger than a page.
      bool needed = b.max > b.min && UINT(b.max - b.min) >= b.page;
      if (needed) {
        if (b.disabled == ESB_DISABLE_BOTH && (lpsi->fMask & SIF_DISABLENOSCROLL)) b.disabled = ESB_ENABLE_BOTH;
        resized = SetShownLocked(w, true);
      } else if (lpsi->fMask & SIF_DISABLENOSCROLL) {
        b.disabled = ESB_DISABLE_BOTH;
        resized = SetShownLocked(w, true);
      } else {
        resized = SetShownLocked(w, false);
      }
    }
    bool changed = before.min != b.min || before.max != b.max || before.page != b.page || before.pos != b.pos ||
                   before.disabled != b.disabled;
    if (fRedraw && changed && !resized) PaintNonClientLocked(w);
  }
  if (resized) SendClientSize(hwnd);
  return pos;
}

BOOL WINAPI GetScrollInfo(HWND hwnd, int fnBar, LPSCROLLINFO lpsi) {
  Lock lk(WmMutex());
  Window *w = BarWindowLocked(hwnd, fnBar);
  if (!w) return FALSE;
  if (!lpsi || (lpsi->cbSize != sizeof(SCROLLINFO) && lpsi->cbSize != sizeof(SCROLLINFO) - sizeof(int)) ||
      !(lpsi->fMask & SIF_ALL)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const ScrollBar &b = w->vbar;
  if (lpsi->fMask & SIF_RANGE) {
    lpsi->nMin = b.min;
    lpsi->nMax = b.max;
  }
  if (lpsi->fMask & SIF_PAGE) lpsi->nPage = b.page;
  if (lpsi->fMask & SIF_POS) lpsi->nPos = b.pos;
  if ((lpsi->fMask & SIF_TRACKPOS) && lpsi->cbSize == sizeof(SCROLLINFO))
    lpsi->nTrackPos = b.tracking ? b.trackPos : b.pos;
  return TRUE;
}

int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  int old;
  {
    Lock lk(WmMutex());
    Window *w = BarWindowLocked(hWnd, nBar);
    if (!w) return 0;
    old = w->vbar.pos;
  }
  SCROLLINFO si = {sizeof si, SIF_POS, 0, 0, 0, nPos, 0};
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return old;
}

int WINAPI GetScrollPos(HWND hWnd, int nBar) {
  Lock lk(WmMutex());
  Window *w = BarWindowLocked(hWnd, nBar);
  return w ? w->vbar.pos : 0;
}

BOOL WINAPI ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  bool resized;
  {
    Lock lk(WmMutex());
    Window *w = BarWindowLocked(hWnd, wBar);
    if (!w) return FALSE;
    resized = SetShownLocked(w, bShow != FALSE);
  }
  if (resized) SendClientSize(hWnd);
  return TRUE;
}

BOOL WINAPI EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows) {
  Lock lk(WmMutex());
  Window *w = BarWindowLocked(hWnd, int(wSBflags));
  if (!w) return FALSE;
  if (w->vbar.disabled == (wArrows & ESB_DISABLE_BOTH)) return FALSE;  // already so
  w->vbar.disabled = wArrows & ESB_DISABLE_BOTH;
  PaintNonClientLocked(w);
  return TRUE;
}

}  // extern "C"
