// The list-view control "SysListView32", icon view.
//
// Items (text, image, lParam, state) are laid out in a grid of cells that fills
// the client area's width row by row and scrolls vertically.  When the items do
// not fit in the window's height, the control shows the window's standard
// vertical scroll bar (SetScrollInfo: range 0 .. content height - 1, page the
// client height, position the scroll offset), which takes its width from the
// client area; the window manager draws it and turns a tap on it into
// WM_VSCROLL.  The bar is hidden when everything fits, and never shown with
// LVS_NOSCROLL.
//
// Input, as the desktop's control handles a mouse (no Windows CE document
// says that the device's differs):
//  - WM_LBUTTONDOWN takes the mouse capture to watch for a drag, as
//    DragDetect does; a tap (its release already queued for the thread, to
//    whichever of its windows) ends that at once: the release is taken out of
//    the queue as the control's own, the capture is released with
//    NM_RELEASEDCAPTURE, so nothing holds it after the press, and the release
//    is handled (below) before WM_LBUTTONDOWN returns; no WM_LBUTTONUP follows.
//    A pen held down keeps the capture until its release, which then comes as
//    WM_LBUTTONUP and sends NM_RELEASEDCAPTURE.
//    Then the item pressed gets the focus and the selection: the other items
//    lose the focus, LVN_ITEMCHANGING for the item, the other items lose the
//    selection, an item only partly shown is scrolled into view (painted at
//    once), LVN_ITEMCHANGED for the item (each other item with its own
//    LVN_ITEMCHANGING / LVN_ITEMCHANGED pair); on empty space every item is
//    deselected and the focus stays.  Last the control takes the keyboard
//    focus (NM_SETFOCUS).
//  - WM_LBUTTONUP after a press sends NM_CLICK (an NMLISTVIEW, as on the
//    device); with LVS_EX_ONECLICKACTIVATE a release on the pressed item then
//    sends LVN_ITEMACTIVATE, with LVS_EX_TWOCLICKACTIVATE only when the item
//    was already selected before the press.  A release without a press (the
//    press went elsewhere) sends nothing.
//  - Arrow keys, Home, End, Page Up and Page Down move the focus and the
//    selection; Return sends NM_RETURN and LVN_ITEMACTIVATE for the focused item
//    with ptAction (-1, -1).  A key that moves the focus out of view scrolls
//    the list before the new item's LVN_ITEMCHANGED and paints that scroll at
//    once; the changed items are painted before WM_KEYDOWN returns.
//  - WM_VSCROLL that moves the list paints it before it returns.
// WM_PAINT with a device context in WPARAM paints into that context (without
// BeginPaint), as the common controls do.  Painting offers the parent custom
// draw (NM_CUSTOMDRAW; see commctrl.h).  On WM_DESTROY and LVM_DELETEALLITEMS
// the control sends LVN_DELETEALLITEMS and, unless the parent answers TRUE,
// LVN_DELETEITEM for each item from the last to the first, each item leaving
// the list after its notification; then (at WM_DESTROY) it frees its image
// lists unless LVS_SHAREIMAGELISTS.
#include "commctrl_internal.h"

#include <cesim/screen.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#ifndef WM_SETFONT
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#endif

namespace {

constexpr UINT kStateBits = LVIS_FOCUSED | LVIS_SELECTED | LVIS_CUT | LVIS_DROPHILITED | LVIS_OVERLAYMASK |
                            LVIS_STATEIMAGEMASK;
constexpr int kIconPad = 2;  // frame around the icon (the selection ring)
// Icon view, as the desktop's control lays it out (observed under Wine,
// tests/cesim/wm/lvlayoutprobe.cpp): cells of the icon spacing from the
// client area's top left corner, as many to a row as fit whole; the image
// kIconTop below the cell's top and centred in it, the label kLabelGap below
// the image.  The default spacing is the image size plus the desktop's
// default icon spacing (75 px at 96 dpi) less its icon size (32 px), in both
// directions; without an image list the image size is 0.
constexpr int kIconTop = 4;
constexpr int kLabelGap = 2;
constexpr int kDefaultSpacingExtra = 75 - 32;  // at 96 dpi
constexpr int kLabelLines = 2;                  // lines of a label at most

struct Item {
  std::u16string text;
  int image = 0;
  LPARAM lParam = 0;
  UINT state = 0;
  int indent = 0;
};

struct ListView {
  HWND hwnd = nullptr;
  HWND parent = nullptr;  // notification target: the parent at creation
  DWORD style = 0;
  DWORD exStyle = 0;
  std::vector<Item> items;
  HIMAGELIST images[3] = {nullptr, nullptr, nullptr};
  COLORREF bkColor = commctrl::kWindow;
  COLORREF textColor = commctrl::kWindowText;
  COLORREF textBkColor = CLR_NONE;
  int spacingCx = 0;  // 0: the default spacing
  int spacingCy = 0;
  int scrollY = 0;
  int pressed = -1;      // item pressed by the last WM_LBUTTONDOWN, -2 for empty space
  int pressScrollY = 0;  // the scroll offset when it was pressed
  bool wasSelected = false;
  bool redraw = true;
  bool hasFocus = false;
  bool holdsCapture = false;  // a pen held down: the capture is kept until its release
  bool syncingBar = false;    // SetScrollInfo under way (its WM_SIZE comes back here)
  HFONT font = nullptr;
  int lineCy = 0;        // text height of the font, 0 until measured
  int dpi = 0;           // the screen's, 0 until measured
  int busy = 0;          // depth of messages being handled
  bool dead = false;     // WM_DESTROY handled; freed when no message runs
};

// Every control alive in the host process; what WM_DESTROY never reached is
// freed when the library unloads.
struct Registry {
  std::mutex mutex;
  std::set<ListView *> views;
  std::set<HIMAGELIST> imageLists;
  ~Registry() {
    // The device's GDI objects went with the device; only our memory is left.
    for (ListView *lv : views) delete lv;
    for (HIMAGELIST himl : imageLists) commctrl::ForgetImageList(himl);
  }
};
Registry &Reg() {
  static Registry r;
  return r;
}

ListView *StateOf(HWND hwnd) { return reinterpret_cast<ListView *>(GetWindowLongPtrW(hwnd, 0)); }

// ---- geometry ---------------------------------------------------------------------

struct Geometry {
  int iconCx, iconCy;  // image size
  int cellCx, cellCy;  // cell pitch (cellCx stretched to fill the row)
  int columns;
  int textCy;
  int clientCx, clientCy;
  int areaCx;          // width used by the grid: the window less the scroll bar it needs
  int contentCy;
  int maxScroll;
  int barCx;           // 0 when no scroll bar is needed
};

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

constexpr UINT kLabelFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS;

// The label's rectangle (LVIR_LABEL): the text wrapped in the cell's width,
// kLabelLines lines at most, centred under the image; in `dc`, or in one of
// the window's own when none is given.
RECT LabelRect(ListView *lv, const Geometry &g, int i, HDC dc = nullptr) {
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
      lines = std::clamp<int>((calc.bottom - calc.top + g.textCy - 1) / g.textCy, 1, kLabelLines);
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

// The item's rectangle (LVIR_BOUNDS): its whole cell.
RECT BoundsRect(const ListView *lv, const Geometry &g, int i) { return CellRect(lv, g, i); }

// The image and the label (LVIR_SELECTBOUNDS).
RECT SelectBoundsRect(ListView *lv, const Geometry &g, int i) {
  RECT icon = IconRect(lv, g, i), label = LabelRect(lv, g, i), r;
  UnionRect(&r, &icon, &label);
  return r;
}

bool ValidIndex(const ListView *lv, long i) { return i >= 0 && i < long(lv->items.size()); }

void InvalidateItem(ListView *lv, int i) {
  if (!lv->redraw || !ValidIndex(lv, i)) return;
  Geometry g = Measure(lv);
  RECT r = CellRect(lv, g, i);
  InvalidateRect(lv->hwnd, &r, TRUE);
}

void InvalidateAll(ListView *lv) {
  if (lv->redraw) InvalidateRect(lv->hwnd, nullptr, TRUE);
}

// When the control gains or loses the focus, only the items whose look
// depends on it are repainted: the focused item (its focus frame) and, without
// LVS_SHOWSELALWAYS, the selected ones (shown selected only while focused).
void InvalidateFocusLook(ListView *lv) {
  bool selectionShowsFocus = !(lv->style & LVS_SHOWSELALWAYS);
  for (size_t i = 0; i < lv->items.size(); ++i) {
    UINT state = lv->items[i].state;
    if ((state & LVIS_FOCUSED) || (selectionShowsFocus && (state & LVIS_SELECTED))) InvalidateItem(lv, int(i));
  }
}

// ---- notifications --------------------------------------------------------------------

LRESULT Notify(ListView *lv, UINT code, NMHDR *hdr) {
  hdr->hwndFrom = lv->hwnd;
  hdr->idFrom = UINT_PTR(GetDlgCtrlID(lv->hwnd));
  hdr->code = code;
  if (!lv->parent || !IsWindow(lv->parent)) return 0;
  return SendMessageW(lv->parent, WM_NOTIFY, WPARAM(hdr->idFrom), LPARAM(hdr));
}

LRESULT NotifyItem(ListView *lv, UINT code, int i, POINT pt = POINT{0, 0}) {
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.ptAction = pt;
  if (ValidIndex(lv, i)) nm.lParam = lv->items[size_t(i)].lParam;
  return Notify(lv, code, &nm.hdr);
}

// Changes the state bits of one item, with LVN_ITEMCHANGING (which may veto by
// answering TRUE) and LVN_ITEMCHANGED; `between` runs after the first and
// before the change.  As the desktop's control does, LVN_ITEMCHANGING comes
// even for a change that changes nothing (its new state the old one), and
// then no LVN_ITEMCHANGED (observed under Wine: tests/cesim/wm/lvstateprobe.cpp).
// False when vetoed or the item is gone.
bool ChangeState(ListView *lv, int i, UINT state, UINT mask, const std::function<void()> &between = nullptr) {
  if (!ValidIndex(lv, i)) return false;
  mask &= kStateBits;
  UINT oldState = lv->items[size_t(i)].state;
  UINT newState = (oldState & ~mask) | (state & mask);
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = lv->items[size_t(i)].lParam;
  if (Notify(lv, LVN_ITEMCHANGING, &nm.hdr)) return false;
  if (lv->dead || !ValidIndex(lv, i)) return false;
  if (between) {
    between();
    if (lv->dead || !ValidIndex(lv, i)) return false;
  }
  oldState = lv->items[size_t(i)].state;
  newState = (oldState & ~mask) | (state & mask);
  if (newState == oldState) return true;
  lv->items[size_t(i)].state = newState;
  InvalidateItem(lv, i);
  nm = NMLISTVIEW{};
  nm.iItem = i;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = lv->items[size_t(i)].lParam;
  Notify(lv, LVN_ITEMCHANGED, &nm.hdr);
  return true;
}

// Sets state for one item, keeping the focus on one item at most and, with
// LVS_SINGLESEL, the selection on one item at most.
bool SetItemState(ListView *lv, int i, UINT state, UINT mask) {
  if (!ValidIndex(lv, i)) return false;
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
    for (int j = 0; j < int(lv->items.size()); ++j)
      if (j != i && (lv->items[size_t(j)].state & LVIS_FOCUSED)) ChangeState(lv, j, 0, LVIS_FOCUSED);
  }
  if ((lv->style & LVS_SINGLESEL) && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED)) {
    for (int j = 0; j < int(lv->items.size()); ++j)
      if (j != i && (lv->items[size_t(j)].state & LVIS_SELECTED)) ChangeState(lv, j, 0, LVIS_SELECTED);
  }
  return ChangeState(lv, i, state, mask);
}

// Focus and selection to item i alone (i = -1: no item selected, the focus
// stays): the others lose the focus, item i's LVN_ITEMCHANGING, the others
// lose the selection, `beforeChanged` runs (if any), item i's LVN_ITEMCHANGED.
void SelectOnly(ListView *lv, int i, const std::function<void()> &beforeChanged = nullptr) {
  auto deselectOthers = [lv, i, &beforeChanged] {
    for (int j = 0; j < int(lv->items.size()) && !lv->dead; ++j)
      if (j != i && (lv->items[size_t(j)].state & LVIS_SELECTED)) ChangeState(lv, j, 0, LVIS_SELECTED);
    if (beforeChanged && !lv->dead) beforeChanged();
  };
  if (!ValidIndex(lv, i)) {
    deselectOthers();
    return;
  }
  for (int j = 0; j < int(lv->items.size()) && !lv->dead; ++j)
    if (j != i && (lv->items[size_t(j)].state & LVIS_FOCUSED)) ChangeState(lv, j, 0, LVIS_FOCUSED);
  if (lv->dead) return;
  ChangeState(lv, i, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED, deselectOthers);
}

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

bool EnsureVisible(ListView *lv, int i, bool partialOK) {
  if (!ValidIndex(lv, i)) return false;
  Geometry g = Measure(lv);
  RECT r = BoundsRect(lv, g, i);
  if (partialOK && r.bottom > 0 && r.top < g.clientCy) return true;
  if (r.top < 0)
    ScrollTo(lv, lv->scrollY + r.top);
  else if (r.bottom > g.clientCy)
    ScrollTo(lv, lv->scrollY + (r.bottom - g.clientCy));
  return true;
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

// ---- painting -----------------------------------------------------------------------------------

void Fill(HDC dc, const RECT &r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Frame(HDC dc, RECT r, COLORREF c, int width) {
  for (int k = 0; k < width; ++k) {
    RECT t = {r.left, r.top, r.right, r.top + 1}, b = {r.left, r.bottom - 1, r.right, r.bottom};
    RECT l = {r.left, r.top, r.left + 1, r.bottom}, rr = {r.right - 1, r.top, r.right, r.bottom};
    Fill(dc, t, c);
    Fill(dc, b, c);
    Fill(dc, l, c);
    Fill(dc, rr, c);
    InflateRect(&r, -1, -1);
  }
}

void PaintItem(ListView *lv, const Geometry &g, HDC dc, int i, COLORREF textColor, COLORREF textBkColor) {
  const Item &it = lv->items[size_t(i)];
  bool showSel = (it.state & LVIS_SELECTED) && (lv->hasFocus || (lv->style & LVS_SHOWSELALWAYS));
  RECT icon = IconRect(lv, g, i);
  HIMAGELIST himl = lv->images[LVSIL_NORMAL];
  if (himl && it.image >= 0 && it.image < ImageList_GetImageCount(himl))
    ImageList_Draw(himl, it.image, dc, icon.left, icon.top, showSel ? ILD_SELECTED : ILD_NORMAL);
  if (showSel) {
    RECT ring = icon;
    InflateRect(&ring, kIconPad, kIconPad);
    Frame(dc, ring, commctrl::kHighlight, kIconPad);
  }
  RECT label = LabelRect(lv, g, i, dc);
  if (showSel) Fill(dc, label, commctrl::kHighlight);
  else if (textBkColor != CLR_NONE) Fill(dc, label, textBkColor);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, showSel ? commctrl::kHighlightText : textColor);
  RECT text = label;
  InflateRect(&text, -1, -1);
  DrawTextW(dc, reinterpret_cast<LPCWSTR>(it.text.c_str()), int(it.text.size()), &text, kLabelFormat);
  if ((it.state & LVIS_FOCUSED) && lv->hasFocus && !showSel) Frame(dc, label, commctrl::kHighlight, 1);
}

// NM_CUSTOMDRAW to the parent; its answer.
LRESULT CustomDraw(ListView *lv, NMLVCUSTOMDRAW *cd, DWORD stage, HDC dc) {
  cd->nmcd.dwDrawStage = stage;
  cd->nmcd.hdc = dc;
  return Notify(lv, NM_CUSTOMDRAW, &cd->nmcd.hdr);
}

void Paint(ListView *lv, HDC dc) {
  Geometry g = Measure(lv);
  NMLVCUSTOMDRAW cd{};
  SetRect(&cd.nmcd.rc, 0, 0, g.clientCx, g.clientCy);
  LRESULT pre = CustomDraw(lv, &cd, CDDS_PREPAINT, dc);
  if (lv->dead) return;
  g = Measure(lv);  // the parent may have changed the list
  if (!(pre & CDRF_SKIPDEFAULT)) {
    HGDIOBJ oldFont = lv->font ? SelectObject(dc, lv->font) : nullptr;
    if (lv->bkColor != CLR_NONE) {
      RECT area = {0, 0, g.clientCx, g.clientCy};
      Fill(dc, area, lv->bkColor);
    }
    if (!lv->items.empty()) {
      int firstRow = std::max(0, lv->scrollY / g.cellCy);
      int lastRow = (lv->scrollY + g.clientCy) / g.cellCy + 1;
      int first = firstRow * g.columns;
      int last = std::min(int(lv->items.size()), (lastRow + 1) * g.columns);
      for (int i = first; i < last && i < int(lv->items.size()) && !lv->dead; ++i) {
        COLORREF text = lv->textColor, textBk = lv->textBkColor;
        LRESULT item = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
          const Item &it = lv->items[size_t(i)];
          cd = NMLVCUSTOMDRAW{};
          cd.nmcd.rc = BoundsRect(lv, g, i);
          cd.nmcd.dwItemSpec = DWORD(i);
          cd.nmcd.uItemState = ((it.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) |
                               ((it.state & LVIS_FOCUSED) && lv->hasFocus ? CDIS_FOCUS : 0);
          cd.nmcd.lItemlParam = it.lParam;
          cd.clrText = text;
          cd.clrTextBk = textBk;
          item = CustomDraw(lv, &cd, CDDS_ITEMPREPAINT, dc);
          if (lv->dead || i >= int(lv->items.size())) break;
          if (item & CDRF_NEWFONT) {
            text = cd.clrText;
            textBk = cd.clrTextBk;
          }
        }
        if (!(item & CDRF_SKIPDEFAULT)) PaintItem(lv, g, dc, i, text, textBk);
        if (item & CDRF_NOTIFYPOSTPAINT) {
          cd.nmcd.rc = BoundsRect(lv, g, i);
          CustomDraw(lv, &cd, CDDS_ITEMPOSTPAINT, dc);
        }
      }
    }
    if (oldFont) SelectObject(dc, oldFont);
  }
  if ((pre & CDRF_NOTIFYPOSTPAINT) && !lv->dead) {
    cd = NMLVCUSTOMDRAW{};
    SetRect(&cd.nmcd.rc, 0, 0, g.clientCx, g.clientCy);
    CustomDraw(lv, &cd, CDDS_POSTPAINT, dc);
  }
}

// ---- items -----------------------------------------------------------------------------------------

int InsertItem(ListView *lv, const LVITEMW *p) {
  if (!p || p->iSubItem != 0) return -1;
  Item it;
  if ((p->mask & LVIF_TEXT) && p->pszText) it.text = reinterpret_cast<const char16_t *>(p->pszText);
  if (p->mask & LVIF_IMAGE) it.image = p->iImage;
  if (p->mask & LVIF_PARAM) it.lParam = p->lParam;
  if (p->mask & LVIF_STATE) it.state = p->state & p->stateMask & kStateBits;
  if (p->mask & LVIF_INDENT) it.indent = p->iIndent;
  int count = int(lv->items.size());
  int at = p->iItem < 0 ? count : std::min(p->iItem, count);
  try {
    lv->items.insert(lv->items.begin() + at, std::move(it));
  } catch (const std::bad_alloc &) {
    return -1;
  }
  const UINT state = lv->items[size_t(at)].state;
  if (state & LVIS_FOCUSED) {
    for (int j = 0; j < int(lv->items.size()); ++j)
      if (j != at) lv->items[size_t(j)].state &= ~UINT(LVIS_FOCUSED);
  }
  if ((state & LVIS_SELECTED) && (lv->style & LVS_SINGLESEL)) {
    for (int j = 0; j < int(lv->items.size()); ++j)
      if (j != at) lv->items[size_t(j)].state &= ~UINT(LVIS_SELECTED);
  }
  InvalidateAll(lv);
  ScrollTo(lv, lv->scrollY);  // the scroll bar for the new layout
  NotifyItem(lv, LVN_INSERTITEM, at);
  return at;
}

BOOL GetItem(ListView *lv, LVITEMW *p) {
  if (!p || !ValidIndex(lv, p->iItem) || p->iSubItem != 0) return FALSE;
  const Item &it = lv->items[size_t(p->iItem)];
  if ((p->mask & LVIF_TEXT) && p->pszText && p->cchTextMax > 0) {
    size_t n = std::min(it.text.size(), size_t(p->cchTextMax - 1));
    std::copy(it.text.begin(), it.text.begin() + long(n), p->pszText);
    p->pszText[n] = 0;
  }
  if (p->mask & LVIF_IMAGE) p->iImage = it.image;
  if (p->mask & LVIF_PARAM) p->lParam = it.lParam;
  if (p->mask & LVIF_STATE) p->state = it.state & p->stateMask;
  if (p->mask & LVIF_INDENT) p->iIndent = it.indent;
  return TRUE;
}

BOOL SetItem(ListView *lv, const LVITEMW *p) {
  if (!p || !ValidIndex(lv, p->iItem) || p->iSubItem != 0) return FALSE;
  int i = p->iItem;
  Item &it = lv->items[size_t(i)];
  if ((p->mask & LVIF_TEXT) && p->pszText) it.text = reinterpret_cast<const char16_t *>(p->pszText);
  if (p->mask & LVIF_IMAGE) it.image = p->iImage;
  if (p->mask & LVIF_PARAM) it.lParam = p->lParam;
  if (p->mask & LVIF_INDENT) it.indent = p->iIndent;
  InvalidateItem(lv, i);
  if (p->mask & LVIF_STATE) return SetItemState(lv, i, p->state, p->stateMask) ? TRUE : FALSE;
  return TRUE;
}

// As the desktop's control does: the item first loses its state (focus and
// selection, with their notifications), then LVN_DELETEITEM; when it had the
// focus, the item that takes its place (or the new last one) gets the focus,
// without notification (observed under Wine: tests/cesim/wm/lvstateprobe.cpp).
BOOL DeleteItem(ListView *lv, long i) {
  if (!ValidIndex(lv, i)) return FALSE;
  bool hadFocus = (lv->items[size_t(i)].state & LVIS_FOCUSED) != 0;
  ChangeState(lv, int(i), 0, kStateBits);
  if (lv->dead || !ValidIndex(lv, i)) return FALSE;
  NotifyItem(lv, LVN_DELETEITEM, int(i));
  if (lv->dead || !ValidIndex(lv, i)) return FALSE;
  lv->items.erase(lv->items.begin() + i);
  if (hadFocus && !lv->items.empty()) {
    size_t next = std::min(size_t(i), lv->items.size() - 1);
    for (const Item &it : lv->items)
      if (it.state & LVIS_FOCUSED) hadFocus = false;  // given to another item meanwhile
    if (hadFocus) lv->items[next].state |= LVIS_FOCUSED;
  }
  ScrollTo(lv, lv->scrollY);  // clamps
  InvalidateAll(lv);
  return TRUE;
}

void DeleteAll(ListView *lv) {
  bool each = !NotifyItem(lv, LVN_DELETEALLITEMS, -1);
  if (each) {
    // From the last item to the first, each gone after its notification.
    for (int i = int(lv->items.size()) - 1; i >= 0; --i) {
      if (i >= int(lv->items.size())) continue;
      NotifyItem(lv, LVN_DELETEITEM, i);
      if (i < int(lv->items.size())) lv->items.erase(lv->items.begin() + i);
    }
  }
  lv->items.clear();
  lv->scrollY = 0;
  lv->pressed = -1;
  InvalidateAll(lv);
  if (!lv->dead) ScrollTo(lv, 0);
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

// ---- input -------------------------------------------------------------------------------------------

void Activate(ListView *lv, int i, POINT pt) {
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.ptAction = pt;
  if (ValidIndex(lv, i)) nm.lParam = lv->items[size_t(i)].lParam;
  Notify(lv, LVN_ITEMACTIVATE, &nm.hdr);
}

void OnButtonUp(ListView *lv, POINT pt);

void OnButtonDown(ListView *lv, POINT pt) {
  int hit = HitTest(lv, pt, nullptr);
  lv->wasSelected = hit >= 0 && (lv->items[size_t(hit)].state & LVIS_SELECTED);
  // Watching for a drag, as DragDetect does: with the capture every pen
  // message of this thread is the control's, so a release already queued --
  // whichever window of the thread it was aimed at, e.g. a window in front
  // that passed the press on -- is taken out of the queue here and handled as
  // the control's own (a tap, no drag).  Otherwise the pen is held down and
  // the capture brings the release to the control later.
  MSG up;
  SetCapture(lv->hwnd);
  bool tap = PeekMessageW(&up, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE) != FALSE;
  POINT release{};
  if (tap) {
    release = POINT{short(LOWORD(up.lParam)), short(HIWORD(up.lParam))};
    if (up.hwnd && up.hwnd != lv->hwnd) {
      ClientToScreen(up.hwnd, &release);
      ScreenToClient(lv->hwnd, &release);
    }
    ReleaseCapture();
    NMHDR hdr{};
    Notify(lv, NM_RELEASEDCAPTURE, &hdr);
    if (lv->dead) return;
  }
  lv->holdsCapture = !tap;
  lv->pressScrollY = lv->scrollY;
  // As the desktop's control does: an item pressed that is only partly shown
  // is scrolled into view before its LVN_ITEMCHANGED, and that scroll is
  // painted at once (as for a key).
  HWND hwnd = lv->hwnd;
  SelectOnly(lv, hit, [lv, hit, hwnd] {
    int before = lv->scrollY;
    EnsureVisible(lv, hit, false);
    if (lv->scrollY != before) UpdateWindow(hwnd);
  });
  if (lv->dead) return;
  if (GetFocus() != lv->hwnd) SetFocus(lv->hwnd);
  if (lv->dead) return;
  lv->pressed = hit >= 0 ? hit : -2;
  if (tap) OnButtonUp(lv, release);
}

void OnButtonUp(ListView *lv, POINT pt) {
  if (lv->pressed == -1) return;
  int pressed = lv->pressed;
  lv->pressed = -1;
  if (lv->holdsCapture) {
    lv->holdsCapture = false;
    if (GetCapture() == lv->hwnd) ReleaseCapture();
    NMHDR hdr{};
    Notify(lv, NM_RELEASEDCAPTURE, &hdr);
    if (lv->dead) return;
  }
  // The list may have scrolled the pressed item into view since the press:
  // the release is taken where it is on the list's content, so that a tap
  // still opens the item it pressed.
  pt.y -= lv->scrollY - lv->pressScrollY;
  int hit = HitTest(lv, pt, nullptr);
  NMLISTVIEW nm{};
  nm.iItem = hit;
  nm.ptAction = pt;
  if (ValidIndex(lv, hit)) nm.lParam = lv->items[size_t(hit)].lParam;
  Notify(lv, NM_CLICK, &nm.hdr);
  if (lv->dead || hit < 0 || hit != pressed || !ValidIndex(lv, hit)) return;
  if ((lv->exStyle & LVS_EX_ONECLICKACTIVATE) || ((lv->exStyle & LVS_EX_TWOCLICKACTIVATE) && lv->wasSelected))
    Activate(lv, hit, pt);
}

bool OnKeyDown(ListView *lv, WPARAM vk) {
  int count = int(lv->items.size());
  if (count == 0) return false;
  int focus = GetNextItem(lv, -1, LVNI_FOCUSED);
  if (vk == VK_RETURN) {
    NMHDR hdr{};
    Notify(lv, NM_RETURN, &hdr);
    if (!lv->dead && ValidIndex(lv, focus)) Activate(lv, focus, POINT{-1, -1});
    return true;
  }
  Geometry g = Measure(lv);
  int perPage = std::max(1, g.clientCy / std::max(1, g.cellCy)) * g.columns;
  int target = focus < 0 ? 0 : focus;
  switch (vk) {
    // The arrows move to the neighbour in the current layout (as LVM_GETNEXTITEM
    // finds it), within the row for Left and Right; at an edge the focus stays.
    case VK_LEFT: target = GetNextItem(lv, focus, LVNI_TOLEFT); break;
    case VK_RIGHT: target = GetNextItem(lv, focus, LVNI_TORIGHT); break;
    case VK_UP: target = GetNextItem(lv, focus, LVNI_ABOVE); break;
    case VK_DOWN: target = GetNextItem(lv, focus, LVNI_BELOW); break;
    case VK_HOME: target = 0; break;
    case VK_END: target = count - 1; break;
    case VK_PRIOR: target = focus - perPage; break;
    case VK_NEXT: target = focus + perPage; break;
    default: return false;
  }
  if ((vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN) && target < 0) return true;
  target = std::clamp(target, 0, count - 1);
  // As the desktop's control does: the list scrolls to the new focus before
  // that item's LVN_ITEMCHANGED and paints the scroll at once; the items that
  // changed are painted before the key's message returns.
  HWND hwnd = lv->hwnd;
  SelectOnly(lv, target, [lv, target, hwnd] {
    int before = lv->scrollY;
    EnsureVisible(lv, target, false);
    if (lv->scrollY != before) UpdateWindow(hwnd);
  });
  if (!lv->dead) UpdateWindow(hwnd);
  return true;
}

// ---- the window procedure ------------------------------------------------------------------------------

void Free(ListView *lv) {
  {
    std::lock_guard<std::mutex> g(Reg().mutex);
    Reg().views.erase(lv);
  }
  delete lv;
}

LRESULT Handle(ListView *lv, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_DESTROY: {
      DeleteAll(lv);
      if (!(lv->style & LVS_SHAREIMAGELISTS)) {
        for (HIMAGELIST &h : lv->images) {
          if (h) ImageList_Destroy(h);
          h = nullptr;
        }
      }
      lv->dead = true;
      return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    case WM_PAINT: {
      if (wParam) {
        Paint(lv, reinterpret_cast<HDC>(wParam));
        return 0;
      }
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) Paint(lv, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the background itself
    case WM_SIZE:
      ScrollTo(lv, lv->scrollY);
      InvalidateAll(lv);
      return 0;
    case WM_SETFOCUS: {
      lv->hasFocus = true;
      InvalidateFocusLook(lv);
      NMHDR hdr{};
      Notify(lv, NM_SETFOCUS, &hdr);
      return 0;
    }
    case WM_KILLFOCUS: {
      lv->hasFocus = false;
      InvalidateFocusLook(lv);
      NMHDR hdr{};
      Notify(lv, NM_KILLFOCUS, &hdr);
      return 0;
    }
    case WM_SETFONT:
      lv->font = reinterpret_cast<HFONT>(wParam);
      lv->lineCy = 0;
      ScrollTo(lv, lv->scrollY);
      if (LOWORD(lParam)) InvalidateAll(lv);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(lv->font);
    case WM_SETREDRAW:
      lv->redraw = wParam != 0;
      if (lv->redraw) InvalidateAll(lv);
      return 0;
    case WM_STYLECHANGED:
      lv->style = DWORD(GetWindowLongW(hwnd, GWL_STYLE));
      ScrollTo(lv, lv->scrollY);
      InvalidateAll(lv);
      return 0;
    case WM_LBUTTONDOWN:
      OnButtonDown(lv, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(lv, POINT{short(LOWORD(lParam)), short(HIWORD(lParam))});
      return 0;
    case WM_CAPTURECHANGED:
      return 0;
    case WM_KEYDOWN:
      if (OnKeyDown(lv, wParam)) return 0;
      break;
    case WM_VSCROLL: {
      // A scroll is painted before WM_VSCROLL returns (inside the scroll
      // bar's loop when the bar was tapped), as the desktop's control does.
      Geometry g = Measure(lv);
      int before = lv->scrollY;
      switch (LOWORD(wParam)) {
        case SB_LINEUP: ScrollTo(lv, lv->scrollY - g.cellCy); break;
        case SB_LINEDOWN: ScrollTo(lv, lv->scrollY + g.cellCy); break;
        case SB_PAGEUP: ScrollTo(lv, lv->scrollY - g.clientCy); break;
        case SB_PAGEDOWN: ScrollTo(lv, lv->scrollY + g.clientCy); break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: ScrollTo(lv, short(HIWORD(wParam))); break;
        case SB_TOP: ScrollTo(lv, 0); break;
        case SB_BOTTOM: ScrollTo(lv, g.maxScroll); break;
        default: break;  // SB_ENDSCROLL
      }
      if (lv->scrollY != before) UpdateWindow(hwnd);
      return 0;
    }

    case LVM_GETITEMCOUNT:
      return LRESULT(lv->items.size());
    case LVM_SETITEMCOUNT:
      try {
        if (long(wParam) > 0 && wParam < 1000000) lv->items.reserve(wParam);
      } catch (const std::bad_alloc &) {
        return FALSE;
      }
      return TRUE;
    case LVM_GETITEMW:
      return GetItem(lv, reinterpret_cast<LVITEMW *>(lParam));
    case LVM_SETITEMW:
      return SetItem(lv, reinterpret_cast<const LVITEMW *>(lParam));
    case LVM_INSERTITEMW:
      return InsertItem(lv, reinterpret_cast<const LVITEMW *>(lParam));
    case LVM_DELETEITEM:
      return DeleteItem(lv, long(int(wParam)));
    case LVM_DELETEALLITEMS:
      DeleteAll(lv);
      return TRUE;
    case LVM_GETITEMSTATE: {
      long i = long(int(wParam));
      return ValidIndex(lv, i) ? LRESULT(lv->items[size_t(i)].state & UINT(lParam)) : 0;
    }
    case LVM_SETITEMSTATE: {
      const LVITEMW *p = reinterpret_cast<const LVITEMW *>(lParam);
      if (!p) return FALSE;
      int i = int(wParam);
      UINT state = p->state, mask = p->stateMask;
      if (i == -1) {
        // Every item, as the desktop's control does (observed under Wine:
        // tests/cesim/wm/lvstateprobe.cpp): the focus cannot go to all, nor
        // the selection with LVS_SINGLESEL (FALSE, nothing changes); when
        // no item would change nothing is notified, else every item gets
        // its LVN_ITEMCHANGING and those that change their LVN_ITEMCHANGED.
        mask &= kStateBits;
        if ((mask & state & LVIS_FOCUSED) || ((lv->style & LVS_SINGLESEL) && (mask & state & LVIS_SELECTED)))
          return FALSE;
        bool any = false;
        for (const Item &it : lv->items) any |= ((it.state & ~mask) | (state & mask)) != it.state;
        for (int j = 0; any && j < int(lv->items.size()) && !lv->dead; ++j) ChangeState(lv, j, state, mask);
        return TRUE;
      }
      return SetItemState(lv, i, state, mask) ? TRUE : FALSE;
    }
    case LVM_GETITEMTEXTW: {
      LVITEMW *p = reinterpret_cast<LVITEMW *>(lParam);
      long i = long(int(wParam));
      if (!p || !ValidIndex(lv, i) || !p->pszText || p->cchTextMax <= 0) return 0;
      const std::u16string &t = lv->items[size_t(i)].text;
      size_t n = std::min(t.size(), size_t(p->cchTextMax - 1));
      std::copy(t.begin(), t.begin() + long(n), p->pszText);
      p->pszText[n] = 0;
      return LRESULT(n);
    }
    case LVM_SETITEMTEXTW: {
      const LVITEMW *p = reinterpret_cast<const LVITEMW *>(lParam);
      long i = long(int(wParam));
      if (!p || !ValidIndex(lv, i)) return FALSE;
      lv->items[size_t(i)].text = p->pszText ? reinterpret_cast<const char16_t *>(p->pszText) : u"";
      InvalidateItem(lv, int(i));
      return TRUE;
    }
    case LVM_GETITEMRECT: {
      RECT *prc = reinterpret_cast<RECT *>(lParam);
      long i = long(int(wParam));
      if (!prc || !ValidIndex(lv, i)) return FALSE;
      Geometry g = Measure(lv);
      switch (prc->left) {
        case LVIR_BOUNDS: *prc = BoundsRect(lv, g, int(i)); return TRUE;
        case LVIR_SELECTBOUNDS: *prc = SelectBoundsRect(lv, g, int(i)); return TRUE;
        case LVIR_ICON: *prc = IconRect(lv, g, int(i)); return TRUE;
        case LVIR_LABEL: *prc = LabelRect(lv, g, int(i)); return TRUE;
        default: return FALSE;
      }
    }
    case LVM_GETITEMPOSITION: {
      POINT *pt = reinterpret_cast<POINT *>(lParam);
      long i = long(int(wParam));
      if (!pt || !ValidIndex(lv, i)) return FALSE;
      Geometry g = Measure(lv);
      RECT r = IconRect(lv, g, int(i));  // the image's top left corner
      pt->x = r.left;
      pt->y = r.top;
      return TRUE;
    }
    case LVM_HITTEST: {
      LVHITTESTINFO *p = reinterpret_cast<LVHITTESTINFO *>(lParam);
      if (!p) return -1;
      p->iSubItem = 0;
      p->iItem = HitTest(lv, p->pt, &p->flags);
      return p->iItem;
    }
    case LVM_GETNEXTITEM:
      return GetNextItem(lv, int(wParam), LOWORD(lParam));
    case LVM_ENSUREVISIBLE:
      return EnsureVisible(lv, int(wParam), LOWORD(lParam) != 0) ? TRUE : FALSE;
    case LVM_SCROLL:
      ScrollTo(lv, lv->scrollY + int(lParam));
      return TRUE;
    case LVM_REDRAWITEMS: {
      int first = std::max(0, int(wParam)), last = std::min(int(lParam), int(lv->items.size()) - 1);
      for (int i = first; i <= last; ++i) InvalidateItem(lv, i);
      return TRUE;
    }
    case LVM_UPDATE:
      InvalidateItem(lv, int(wParam));
      return TRUE;
    case LVM_ARRANGE:
      InvalidateAll(lv);
      return TRUE;
    case LVM_GETTOPINDEX:
      return 0;  // icon view
    case LVM_GETCOUNTPERPAGE:
      return LRESULT(lv->items.size());  // icon view: every item
    case LVM_GETORIGIN: {
      POINT *pt = reinterpret_cast<POINT *>(lParam);
      if (!pt) return FALSE;
      pt->x = 0;
      pt->y = lv->scrollY;
      return TRUE;
    }
    case LVM_GETVIEWRECT: {
      RECT *prc = reinterpret_cast<RECT *>(lParam);
      if (!prc) return FALSE;
      Geometry g = Measure(lv);
      SetRect(prc, 0, -lv->scrollY, g.areaCx, g.contentCy - lv->scrollY);
      return TRUE;
    }
    case LVM_GETSELECTEDCOUNT: {
      UINT n = 0;
      for (const Item &it : lv->items)
        if (it.state & LVIS_SELECTED) ++n;
      return n;
    }
    case LVM_GETITEMSPACING: {
      Geometry g = Measure(lv);
      return LRESULT(DWORD(MAKELONG(g.cellCx, g.cellCy)));
    }
    case LVM_SETICONSPACING: {
      Geometry g = Measure(lv);
      DWORD old = DWORD(MAKELONG(g.cellCx, g.cellCy));
      int cx = short(LOWORD(lParam)), cy = short(HIWORD(lParam));
      lv->spacingCx = cx > 0 ? cx : 0;
      lv->spacingCy = cy > 0 ? cy : 0;
      ScrollTo(lv, lv->scrollY);
      InvalidateAll(lv);
      return LRESULT(old);
    }
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = lv->exStyle;
      DWORD mask = wParam ? DWORD(wParam) : 0xFFFFFFFFu;
      lv->exStyle = (old & ~mask) | (DWORD(lParam) & mask);
      return LRESULT(old);
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
      return LRESULT(lv->exStyle);
    case LVM_SETIMAGELIST: {
      if (wParam > LVSIL_STATE) return 0;
      HIMAGELIST old = lv->images[wParam];
      lv->images[wParam] = reinterpret_cast<HIMAGELIST>(lParam);
      ScrollTo(lv, lv->scrollY);
      InvalidateAll(lv);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
      return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(lv->images[wParam]) : 0;
    case LVM_GETBKCOLOR:
      return LRESULT(lv->bkColor);
    case LVM_SETBKCOLOR:
      lv->bkColor = COLORREF(lParam);
      InvalidateAll(lv);
      return TRUE;
    case LVM_GETTEXTCOLOR:
      return LRESULT(lv->textColor);
    case LVM_SETTEXTCOLOR:
      lv->textColor = COLORREF(lParam);
      InvalidateAll(lv);
      return TRUE;
    case LVM_GETTEXTBKCOLOR:
      return LRESULT(lv->textBkColor);
    case LVM_SETTEXTBKCOLOR:
      lv->textBkColor = COLORREF(lParam);
      InvalidateAll(lv);
      return TRUE;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    auto *cs = reinterpret_cast<const CREATESTRUCTW *>(lParam);
    auto *lv = new (std::nothrow) ListView;
    if (!lv) return -1;
    lv->hwnd = hwnd;
    lv->parent = cs ? cs->hwndParent : GetParent(hwnd);
    lv->style = DWORD(cs ? cs->style : GetWindowLongW(hwnd, GWL_STYLE));
    {
      std::lock_guard<std::mutex> g(Reg().mutex);
      try {
        Reg().views.insert(lv);
      } catch (const std::bad_alloc &) {
        delete lv;
        return -1;
      }
    }
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(lv));
    return 0;
  }
  ListView *lv = StateOf(hwnd);
  if (!lv || lv->dead) return DefWindowProcW(hwnd, msg, wParam, lParam);
  ++lv->busy;
  LRESULT r = Handle(lv, hwnd, msg, wParam, lParam);
  if (--lv->busy == 0 && lv->dead) {
    SetWindowLongPtrW(hwnd, 0, 0);
    Free(lv);
  }
  return r;
}

}  // namespace

namespace commctrl {

void AddImageList(HIMAGELIST himl) {
  std::lock_guard<std::mutex> g(Reg().mutex);
  Reg().imageLists.insert(himl);
}
void RemoveImageList(HIMAGELIST himl) {
  std::lock_guard<std::mutex> g(Reg().mutex);
  Reg().imageLists.erase(himl);
}
bool IsLiveImageList(HIMAGELIST himl) {
  std::lock_guard<std::mutex> g(Reg().mutex);
  return Reg().imageLists.count(himl) != 0;
}

bool RegisterListViewClass() {
  WNDCLASSW wc{};
  if (GetClassInfoW(nullptr, WC_LISTVIEWW, &wc)) return true;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
  wc.lpfnWndProc = ListViewProc;
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = nullptr;
  wc.hbrBackground = nullptr;
  wc.lpszClassName = WC_LISTVIEWW;
  if (cesim::host::RegisterSystemClass(wc) != 0) return true;
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace commctrl
