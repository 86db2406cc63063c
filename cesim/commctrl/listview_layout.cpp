// The list view's icon view: the layout (as the desktop's control lays it
// out), hit testing and scrolling.
#include "listview_internal.h"

#include <algorithm>

namespace commctrl::lv {

namespace {

// The font's line height and the screen's dpi, measured once (again after
// WM_SETFONT).
void MeasureText(ListView *lv) {
  if (lv->lineCy > 0) return;
  HDC dc = GetDC(lv->hwnd);
  int cy = 12, dpi = 96;
  if (dc) {
    HGDIOBJ old = lv->font ? SelectObject(dc, lv->font) : nullptr;
    TEXTMETRICW tm;
    if (GetTextMetricsW(dc, &tm)) cy = tm.tmHeight;
    if (old) SelectObject(dc, old);
    int d = GetDeviceCaps(dc, LOGPIXELSY);
    if (d > 0) dpi = d;
    ReleaseDC(lv->hwnd, dc);
  }
  lv->lineCy = std::max(cy, 1);
  lv->dpi = dpi;
}

int LineHeight(ListView *lv) {
  MeasureText(lv);
  return lv->lineCy;
}

// The default spacing in one direction for an image side.
int DefaultSpacing(ListView *lv, int imageSide) {
  MeasureText(lv);
  return imageSide + (kDefaultSpacingExtra * lv->dpi + 48) / 96;
}

}  // namespace

Geometry Measure(ListView *lv) {
  Geometry g{};
  RECT rc{}, wr{};
  GetClientRect(lv->hwnd, &rc);
  GetWindowRect(lv->hwnd, &wr);
  g.clientCx = std::max<LONG>(0, rc.right - rc.left);
  g.clientCy = std::max<LONG>(0, rc.bottom - rc.top);
  // Whether the bar is needed is decided at the window's full width, so that
  // showing it (which narrows the client area) does not change the answer.
  int fullCx = std::max<LONG>(0, wr.right - wr.left);
  g.iconCx = g.iconCy = 0;
  if (lv->images[LVSIL_NORMAL]) ImageList_GetIconSize(lv->images[LVSIL_NORMAL], &g.iconCx, &g.iconCy);
  g.textCy = LineHeight(lv);
  g.cellCx = std::max(1, lv->spacingCx > 0 ? lv->spacingCx : DefaultSpacing(lv, g.iconCx));
  g.cellCy = std::max(1, lv->spacingCy > 0 ? lv->spacingCy : DefaultSpacing(lv, g.iconCy));
  int count = int(lv->items.size());
  auto layout = [&](int areaCx) {
    g.columns = std::max(1, std::max(0, areaCx) / g.cellCx);
    g.areaCx = g.columns * g.cellCx;
    int rows = (count + g.columns - 1) / g.columns;
    g.contentCy = rows * g.cellCy;
    g.maxScroll = std::max(0, g.contentCy - g.clientCy);
  };
  layout(fullCx);
  g.barCx = 0;
  if (g.maxScroll > 0 && !(lv->style & LVS_NOSCROLL)) {
    g.barCx = std::min(fullCx, GetSystemMetrics(SM_CXVSCROLL));
    layout(fullCx - g.barCx);
  }
  return g;
}

// Cell of item i in client coordinates (scrolled).
RECT CellRect(const ListView *lv, const Geometry &g, int i) {
  int col = i % g.columns, row = i / g.columns;
  RECT r;
  r.left = col * g.cellCx;
  r.top = row * g.cellCy - lv->scrollY;
  r.right = r.left + g.cellCx;
  r.bottom = r.top + g.cellCy;
  return r;
}

// The image's rectangle (LVIR_ICON).
RECT IconRect(const ListView *lv, const Geometry &g, int i) {
  RECT c = CellRect(lv, g, i);
  RECT r;
  r.left = c.left + (g.cellCx - g.iconCx) / 2;
  r.top = c.top + kIconTop;
  r.right = r.left + g.iconCx;
  r.bottom = r.top + g.iconCy;
  return r;
}


bool ShowsFullLabel(const ListView *lv, int i) {
  return lv->hasFocus && (lv->items[size_t(i)].state & LVIS_FOCUSED);
}

// The label's rectangle (LVIR_LABEL): the text wrapped in the cell's width,
// kLabelLines lines at most (all of them for the focused item while the
// control has the focus), centred under the image; in `dc`, or in one of the
// window's own when none is given.
namespace {

RECT MeasureLabel(ListView *lv, const Geometry &g, int i, HDC dc, bool full) {
  RECT c = CellRect(lv, g, i);
  RECT icon = IconRect(lv, g, i);
  int wrapCx = std::max(1, g.cellCx - 8);
  int textCx = 0, lines = 1;
  const std::u16string &text = lv->items[size_t(i)].text;
  if (!text.empty()) {
    HDC own = dc ? nullptr : GetDC(lv->hwnd);
    HDC use = dc ? dc : own;
    if (use) {
      HGDIOBJ old = lv->font ? SelectObject(use, lv->font) : nullptr;
      RECT calc = {0, 0, wrapCx, 0};
      DrawTextW(use, reinterpret_cast<LPCWSTR>(text.c_str()), int(text.size()), &calc, kLabelFormat | DT_CALCRECT);
      textCx = std::min<int>(wrapCx, calc.right - calc.left);
      lines = std::max<int>(1, (calc.bottom - calc.top + g.textCy - 1) / g.textCy);
      if (!full) lines = std::min(lines, kLabelLines);
      if (old) SelectObject(use, old);
    }
    if (own) ReleaseDC(lv->hwnd, own);
  }
  int labelCx = std::min(g.cellCx - 2, textCx + 4);
  RECT r;
  r.left = c.left + (g.cellCx - labelCx) / 2;
  r.right = r.left + labelCx;
  r.top = icon.bottom + kLabelGap;
  r.bottom = r.top + lines * g.textCy + 1;
  return r;
}

}  // namespace

RECT LabelRect(ListView *lv, const Geometry &g, int i, HDC dc) {
  return MeasureLabel(lv, g, i, dc, ShowsFullLabel(lv, i));
}

// The item's rectangle (LVIR_BOUNDS): its whole cell, and for the focused
// item while the control has the focus its whole label too, which may reach
// below the cell (observed under Wine: tests/cesim/wm/lvlayoutprobe.cpp, the
// focused item).
namespace {

RECT BoundsRectAs(ListView *lv, const Geometry &g, int i, bool focused) {
  RECT r = CellRect(lv, g, i);
  if (focused) {
    RECT label = MeasureLabel(lv, g, i, nullptr, true), cell = r;
    UnionRect(&r, &cell, &label);
  }
  return r;
}

}  // namespace

RECT BoundsRect(ListView *lv, const Geometry &g, int i) { return BoundsRectAs(lv, g, i, ShowsFullLabel(lv, i)); }

// The image and the label as it is unfocused (LVIR_SELECTBOUNDS).
RECT SelectBoundsRect(ListView *lv, const Geometry &g, int i) {
  RECT icon = IconRect(lv, g, i), label = MeasureLabel(lv, g, i, nullptr, false), r;
  UnionRect(&r, &icon, &label);
  return r;
}

bool ValidIndex(const ListView *lv, long i) { return i >= 0 && i < long(lv->items.size()); }

// ---- scrolling ----------------------------------------------------------------------------

// Shows, updates or hides the window's scroll bar for the layout.
void SyncScrollBar(ListView *lv, const Geometry &g) {
  if (lv->syncingBar) return;
  lv->syncingBar = true;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = g.barCx > 0 ? g.contentCy - 1 : 0;
  si.nPage = UINT(g.clientCy);
  si.nPos = g.barCx > 0 ? lv->scrollY : 0;
  SetScrollInfo(lv->hwnd, SB_VERT, &si, lv->redraw ? TRUE : FALSE);
  lv->syncingBar = false;
}

void ScrollTo(ListView *lv, int y) {
  Geometry g = Measure(lv);
  y = std::clamp(y, 0, g.maxScroll);
  if (y != lv->scrollY) {
    lv->scrollY = y;
    InvalidateAll(lv);
  }
  SyncScrollBar(lv, g);
}

bool EnsureVisible(ListView *lv, int i, bool partialOK, bool asFocused) {
  if (!ValidIndex(lv, i)) return false;
  Geometry g = Measure(lv);
  // The focused item's whole label with it.
  RECT r = BoundsRectAs(lv, g, i, asFocused || ShowsFullLabel(lv, i));
  if (partialOK && r.bottom > 0 && r.top < g.clientCy) return true;
  if (r.top < 0)
    ScrollTo(lv, lv->scrollY + r.top);
  else if (r.bottom > g.clientCy)
    ScrollTo(lv, lv->scrollY + (r.bottom - g.clientCy));
  return true;
}

void ScrollIntoViewNow(ListView *lv, int i, bool asFocused) {
  HWND hwnd = lv->hwnd;
  int before = lv->scrollY;
  EnsureVisible(lv, i, false, asFocused);
  if (lv->scrollY != before) UpdateWindow(hwnd);
}


// WM_VSCROLL: a scroll is painted before it returns (inside the scroll bar's
// loop when the bar was tapped), as the desktop's control does.
void OnVScroll(ListView *lv, UINT code, int thumb) {
  Geometry g = Measure(lv);
  int before = lv->scrollY;
  switch (code) {
    case SB_LINEUP: ScrollTo(lv, lv->scrollY - g.cellCy); break;
    case SB_LINEDOWN: ScrollTo(lv, lv->scrollY + g.cellCy); break;
    case SB_PAGEUP: ScrollTo(lv, lv->scrollY - g.clientCy); break;
    case SB_PAGEDOWN: ScrollTo(lv, lv->scrollY + g.clientCy); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollTo(lv, thumb); break;
    case SB_TOP: ScrollTo(lv, 0); break;
    case SB_BOTTOM: ScrollTo(lv, g.maxScroll); break;
    default: break;  // SB_ENDSCROLL
  }
  if (lv->scrollY != before) UpdateWindow(lv->hwnd);
}

// ---- hit testing ------------------------------------------------------------------------------

int HitTest(ListView *lv, POINT pt, UINT *flags) {
  Geometry g = Measure(lv);
  UINT f = 0;
  if (pt.y < 0) f |= LVHT_ABOVE;
  if (pt.y >= g.clientCy) f |= LVHT_BELOW;
  if (pt.x < 0) f |= LVHT_TOLEFT;
  if (pt.x >= g.clientCx) f |= LVHT_TORIGHT;
  if (f) {
    if (flags) *flags = f;
    return -1;
  }
  if (pt.x < g.areaCx) {
    int col = pt.x / g.cellCx;
    int row = (pt.y + lv->scrollY) / g.cellCy;
    if (col < g.columns && pt.y + lv->scrollY >= 0) {
      int i = row * g.columns + col;
      if (ValidIndex(lv, i)) {
        RECT icon = IconRect(lv, g, i), label = LabelRect(lv, g, i);
        if (PtInRect(&icon, pt)) f = LVHT_ONITEMICON;
        else if (PtInRect(&label, pt)) f = LVHT_ONITEMLABEL;
        if (f) {
          if (flags) *flags = f;
          return i;
        }
      }
    }
  }
  if (flags) *flags = LVHT_NOWHERE;
  return -1;
}

int GetNextItem(ListView *lv, int start, UINT flags) {
  int count = int(lv->items.size());
  UINT need = flags & (LVNI_FOCUSED | LVNI_SELECTED);
  auto matches = [&](int i) { return (lv->items[size_t(i)].state & need) == need; };
  UINT geometry = flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT);
  if (geometry) {
    // From -1 (no item) the search starts before the first item: the item to
    // the right is item 0, the one below is the last of the first row.
    if (start != -1 && !ValidIndex(lv, start)) return -1;
    Geometry g = Measure(lv);
    int step = (geometry & LVNI_ABOVE) ? -g.columns : (geometry & LVNI_BELOW) ? g.columns
             : (geometry & LVNI_TOLEFT) ? -1 : 1;
    for (int i = start + step; i >= 0 && i < count; i += step) {
      if ((geometry & (LVNI_TOLEFT | LVNI_TORIGHT)) && i / g.columns != start / g.columns) break;
      if (matches(i)) return i;
    }
    return -1;
  }
  for (int i = std::max(-1, start) + 1; i < count; ++i)
    if (matches(i)) return i;
  return -1;
}

}  // namespace commctrl::lv
