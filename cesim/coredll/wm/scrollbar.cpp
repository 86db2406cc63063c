// The standard vertical scroll bar of a window with WS_VSCROLL: the window's
// one non-client part.  It is a strip of SM_CXVSCROLL pixels at the window's
// right edge, outside the client area, drawn by the system straight onto the
// screen whenever the bar changes or the window shows it anew: an arrow
// button at each end (SM_CYVSCROLL high) and between them the shaft with the
// thumb.  DefWindowProcW answers WM_NCHITTEST with HTVSCROLL over it and
// tracks the pen after a WM_NCLBUTTONDOWN there, sending WM_VSCROLL to the
// window: SB_LINEUP/SB_LINEDOWN from the arrows, SB_PAGEUP/SB_PAGEDOWN from
// the shaft above and below the thumb (both repeated while the pen is held,
// on a timer), SB_THUMBTRACK (at the press and as the pen moves) and
// SB_THUMBPOSITION (at the release) from the thumb.
//
// The state: each window's settings in its ScrollBar (wm.h), and while the pen
// holds the bar, a Tracking of the modal loop (below).
//
// Simpler than the platform's bar, on purpose (nothing the device's programs
// use): no horizontal bar and no scroll-bar control (SB_HORZ, SB_CTL fail
// with ERROR_NOT_SUPPORTED), no keyboard interface, fixed colours (no
// WM_CTLCOLORSCROLLBAR), and a thumb at least kMinThumb pixels long.
#include "wm/wm.h"

#include "cesim/screen.h"
#include "gdi/gdi.h"

namespace cesim::wm {

namespace {

constexpr COLORREF kTrackColor = RGB(220, 220, 220);
constexpr COLORREF kThumbColor = RGB(120, 120, 120);
constexpr COLORREF kArrowColor = RGB(192, 192, 192);
constexpr COLORREF kArrowPushedColor = RGB(160, 160, 160);
constexpr COLORREF kGlyphColor = RGB(0, 0, 0);
constexpr COLORREF kGlyphDisabledColor = RGB(128, 128, 128);
constexpr int kMinThumb = 8;
// A press held on an arrow or the shaft repeats after kFirstRepeat ms, then
// every kRepeat ms, on a system timer of the window's (kRepeatTimer, apart
// from the window's own SetTimer ids): the usual scroll-bar repeat (a first
// delay five times the rate).
constexpr UINT kFirstRepeat = 250;
constexpr UINT kRepeat = 50;
constexpr UINT_PTR kRepeatTimer = 0xFFFE;

// Where the bar's parts lie, in the window's coordinates (its top left is the
// client origin).
struct BarGeometry {
  RECT track{};      // the whole strip
  int arrowCy = 0;   // each arrow button's height (the top and bottom of the strip)
  int shaftTop = 0;  // the shaft between the arrows: shaftTop..shaftBottom
  int shaftBottom = 0;
  int thumbY = 0;    // top of the thumb
  int thumbCy = 0;   // 0: no thumb (nothing to scroll, disabled, or no room)
};

// The largest position the page allows: nMax - max(nPage - 1, 0).
int MaxPos(const ScrollBar &b) { return b.max - std::max<int>(int(b.page) - 1, 0); }

bool Scrollable(const ScrollBar &b) { return b.max > b.min && b.disabled != ESB_DISABLE_BOTH && MaxPos(b) > b.min; }

BarGeometry GeometryOf(const Window *w) {
  BarGeometry g;
  int bar = VScrollWidthLocked(w);
  int cx = w->rect.right - w->rect.left, cy = std::max(w->rect.bottom - w->rect.top, 0);
  g.track = RECT{cx - bar, 0, cx, cy};
  // The arrows are SM_CYVSCROLL high; a bar shorter than two of them shares
  // its height between them.
  g.arrowCy = std::min(SystemMetricLocked(SM_CYVSCROLL), cy / 2);
  g.shaftTop = g.arrowCy;
  g.shaftBottom = cy - g.arrowCy;
  const ScrollBar &b = w->vbar;
  int shaft = g.shaftBottom - g.shaftTop;
  if (!Scrollable(b) || shaft < kMinThumb) return g;
  int64_t range = int64_t(b.max) - b.min + 1;
  int thumbCy = int(std::max<int64_t>(kMinThumb, int64_t(shaft) * b.page / range));
  g.thumbCy = std::min(thumbCy, shaft);
  int pos = b.tracking ? b.trackPos : b.pos;
  int span = MaxPos(b) - b.min;
  // Rounded to the nearest pixel, as the desktop's bar places it (so the
  // position a pixel stands for, PosForThumb, may differ from pos a little).
  g.thumbY = g.shaftTop + int((int64_t(shaft - g.thumbCy) * (pos - b.min) * 2 + span) / (int64_t(span) * 2));
  return g;
}

// The position for a thumb whose top is at y (window coordinates).
int PosForThumb(const Window *w, const BarGeometry &g, int y) {
  const ScrollBar &b = w->vbar;
  int free = (g.shaftBottom - g.shaftTop) - g.thumbCy;
  if (free <= 0) return b.min;
  y = std::clamp(y - g.shaftTop, 0, free);
  int span = MaxPos(b) - b.min;
  return b.min + int((int64_t(y) * span + free / 2) / free);
}

// The part of the bar at y (window coordinates).
enum class Part { kNone, kLineUp, kLineDown, kPageUp, kPageDown, kThumb };

Part PartAt(const BarGeometry &g, int y) {
  if (y < g.track.top || y >= g.track.bottom) return Part::kNone;
  if (y < g.shaftTop) return Part::kLineUp;
  if (y >= g.shaftBottom) return Part::kLineDown;
  // No thumb (nothing to scroll, or the bar disabled as a whole): the shaft
  // pages up wherever it is pressed, as the desktop's bar does.
  if (g.thumbCy == 0) return Part::kPageUp;
  if (y < g.thumbY) return Part::kPageUp;
  if (y >= g.thumbY + g.thumbCy) return Part::kPageDown;
  return Part::kThumb;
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

namespace {

// One arrow button of the bar (screen coordinates), its triangle pointing up
// or down; pushed: darker, the triangle one pixel down and right.
void DrawArrowLocked(gdi::Surface &s, const RECT &clip, const RECT &button, bool up, bool pushed, bool enabled) {
  RECT r = gdi::Intersect(clip, button);
  if (gdi::RectEmpty(r)) return;
  s.FillRect(r, gdi::ColorToPixel(pushed ? kArrowPushedColor : kArrowColor));
  int cx = button.right - button.left, cy = button.bottom - button.top;
  int glyph = std::max(1, (std::min(cx, cy) + 1) / 4);  // rows of the triangle
  int shift = pushed ? 1 : 0;
  int mid = button.left + cx / 2 + shift;
  int top = button.top + (cy - glyph) / 2 + shift;
  uint32_t pixel = gdi::ColorToPixel(enabled ? kGlyphColor : kGlyphDisabledColor);
  for (int row = 0; row < glyph; ++row) {
    int half = up ? row : glyph - 1 - row;
    RECT line = gdi::Intersect(r, RECT{mid - half, top + row, mid + half + 1, top + row + 1});
    if (!gdi::RectEmpty(line)) s.FillRect(line, pixel);
  }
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
  RECT upArrow = {track.left, track.top, track.right, track.top + g.arrowCy};
  RECT downArrow = {track.left, track.bottom - g.arrowCy, track.right, track.bottom};
  const ScrollBar &b = w->vbar;
  bool scrollable = Scrollable(b);
  bool upEnabled = scrollable && !(b.disabled & ESB_DISABLE_UP);
  bool downEnabled = scrollable && !(b.disabled & ESB_DISABLE_DOWN);
  uint32_t trackPixel = gdi::ColorToPixel(kTrackColor), thumbPixel = gdi::ColorToPixel(kThumbColor);
  for (const RECT &v : visible) {
    RECT r = gdi::Intersect(v, RECT{0, 0, s.width, s.height});
    if (gdi::RectEmpty(r)) continue;
    s.FillRect(r, trackPixel);
    if (g.thumbCy > 0) {
      RECT t = gdi::Intersect(r, thumb);
      if (!gdi::RectEmpty(t)) s.FillRect(t, thumbPixel);
    }
    if (g.arrowCy > 0) {
      DrawArrowLocked(s, r, upArrow, true, b.pushed == 1, upEnabled);
      DrawArrowLocked(s, r, downArrow, false, b.pushed == 2, downEnabled);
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
// down on, whether the pen is still over it, and for the thumb, where in it
// the pen holds it.
struct Tracking {
  HWND hwnd = nullptr;
  Part part = Part::kNone;
  int grab = 0;
  int penY = 0;  // the pen's last y, in window coordinates

  // The y of a pen message in the window's coordinates.
  int YOf(const MSG &m) const {
    POINT p = host::PenScreenPoint(m);
    ScreenToClient(hwnd, &p);
    return int(p.y);
  }

  // Whether the pen is over the pressed part (an arrow, or the shaft on the
  // pressed side of the thumb), which is what keeps a press repeating; an
  // arrow is drawn pushed only while the pen is over it.
  bool PenOverPart() {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w) return false;
    BarGeometry g = GeometryOf(w);
    bool over = PartAt(g, penY) == part;
    int pushed = !over ? 0 : part == Part::kLineUp ? 1 : part == Part::kLineDown ? 2 : 0;
    if (pushed != w->vbar.pushed) {
      w->vbar.pushed = pushed;
      PaintNonClientLocked(w);
    }
    return over;
  }

  // The scroll a press on an arrow or the shaft asks for.
  WPARAM Code() const {
    switch (part) {
      case Part::kLineUp: return SB_LINEUP;
      case Part::kLineDown: return SB_LINEDOWN;
      case Part::kPageUp: return SB_PAGEUP;
      default: return SB_PAGEDOWN;
    }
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

  // The thumb follows a pen message (SB_THUMBTRACK when it moved); an arrow
  // pops up when the pen leaves it and is pushed again when it comes back.
  void FollowPen(const MSG &m) {
    penY = YOf(m);
    int pos;
    if (part == Part::kThumb) {
      if (Follow(penY, &pos)) SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
    } else {
      PenOverPart();
    }
  }
};

}  // namespace

// The modal loop of a press on the bar: the pen is the window's (capture)
// until it is lifted.  On an arrow the window scrolls a line, above or below
// the thumb a page, at once and then again on a timer while the pen stays
// there (an arrow is drawn pushed meanwhile); on the thumb it follows the pen.
void TrackScrollBar(HWND hwnd, POINT screen) {
  Tracking t;
  t.hwnd = hwnd;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || VScrollWidthLocked(w) == 0) return;
    BarGeometry g = GeometryOf(w);
    POINT o = ClientOriginLocked(w);
    t.penY = screen.y - o.y;
    t.part = PartAt(g, t.penY);
    // An arrow disabled by EnableScrollBar is drawn gray but still scrolls,
    // as the desktop's does, and so does a bar disabled as a whole
    // (ESB_DISABLE_BOTH, SIF_DISABLENOSCROLL) or one with nothing to scroll.
    if (t.part == Part::kNone) return;
    if (t.part == Part::kThumb) {
      // The track starts at the position of the thumb's pixel, announced at
      // once (SB_THUMBTRACK at the press, as the desktop's bar does).
      t.grab = t.penY - g.thumbY;
      w->vbar.trackPos = PosForThumb(w, g, g.thumbY);
      w->vbar.tracking = true;
    } else if (t.part == Part::kLineUp || t.part == Part::kLineDown) {
      w->vbar.pushed = t.part == Part::kLineUp ? 1 : 2;
      PaintNonClientLocked(w);
    }
  }
  SetCapture(hwnd);
  bool repeats = t.part != Part::kThumb;
  if (!repeats) {
    int pos = 0;
    {
      Lock lk(WmMutex());
      if (Window *w = FindWindowLocked(hwnd)) pos = w->vbar.trackPos;
    }
    SendMessageW(hwnd, WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, pos), 0);
  } else {
    SendMessageW(hwnd, WM_VSCROLL, t.Code(), 0);
    SetSystemTimer(hwnd, kRepeatTimer, kFirstRepeat);
  }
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
    if (m.message == WM_SYSTIMER && m.hwnd == hwnd && m.wParam == kRepeatTimer) {
      if (repeats) {
        if (t.PenOverPart()) SendMessageW(hwnd, WM_VSCROLL, t.Code(), 0);
        SetSystemTimer(hwnd, kRepeatTimer, kRepeat);
      }
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (repeats && IsWindow(hwnd)) KillSystemTimer(hwnd, kRepeatTimer);
  if (GetCapture() == hwnd) ReleaseCapture();
  if (t.part == Part::kThumb) {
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
  {
    // The arrow pops up at the release.
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (w && w->vbar.pushed) {
      w->vbar.pushed = 0;
      PaintNonClientLocked(w);
    }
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
