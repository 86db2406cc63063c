// Internal parts of the list view "SysListView32" shared by its sources: the
// control's state, the layout's geometry, and what each source gives the
// others.  listview.cpp: the window procedure and the class;
// listview_layout.cpp: the icon view's layout, hit testing, scrolling;
// listview_paint.cpp: invalidating and painting, custom draw;
// listview_state.cpp: items, their states and the notifications;
// listview_input.cpp: the pen and the keys.
#pragma once

#include "commctrl_internal.h"

#include <functional>
#include <string>
#include <vector>

#ifndef WM_SETFONT
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#endif

namespace commctrl::lv {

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
constexpr UINT kLabelFormat = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS;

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


// The layout at the moment (listview_layout.cpp, Measure).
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

// ---- layout, hit testing, scrolling (listview_layout.cpp) ----------------------------------
Geometry Measure(ListView *lv);
// Item i's cell, image (LVIR_ICON), label (LVIR_LABEL; measured in `dc`, or
// in one of the window's own when none is given), bounds (LVIR_BOUNDS: the
// cell, with the whole label of the focused item) and image with label
// (LVIR_SELECTBOUNDS, the label as unfocused), in client coordinates
// (scrolled).
RECT CellRect(const ListView *lv, const Geometry &g, int i);
RECT IconRect(const ListView *lv, const Geometry &g, int i);
RECT LabelRect(ListView *lv, const Geometry &g, int i, HDC dc = nullptr);
RECT BoundsRect(ListView *lv, const Geometry &g, int i);
// Whether item i shows its whole label: the focused item while the control
// has the focus.
bool ShowsFullLabel(const ListView *lv, int i);
RECT SelectBoundsRect(ListView *lv, const Geometry &g, int i);
bool ValidIndex(const ListView *lv, long i);
void SyncScrollBar(ListView *lv, const Geometry &g);
void ScrollTo(ListView *lv, int y);
// Scrolls item i's bounds into view; asFocused: as they are once it is the
// focused item of the focused control (a tap or a key about to focus it).
bool EnsureVisible(ListView *lv, int i, bool partialOK, bool asFocused = false);
// The same (wholly), and a scroll that it makes is painted at once, as the
// desktop's control paints the scroll to an item that takes the focus.
void ScrollIntoViewNow(ListView *lv, int i, bool asFocused);
void OnVScroll(ListView *lv, UINT code, int thumb);
int HitTest(ListView *lv, POINT pt, UINT *flags);
int GetNextItem(ListView *lv, int start, UINT flags);

// ---- invalidating and painting (listview_paint.cpp) ------------------------------------------
void InvalidateItem(ListView *lv, int i);
void InvalidateAll(ListView *lv);
void InvalidateFocusLook(ListView *lv);
void Paint(ListView *lv, HDC dc);

// ---- items, states, notifications (listview_state.cpp) ---------------------------------------
LRESULT Notify(ListView *lv, UINT code, NMHDR *hdr);
LRESULT NotifyItem(ListView *lv, UINT code, int i, POINT pt = POINT{0, 0});
bool ChangeState(ListView *lv, int i, UINT state, UINT mask, const std::function<void()> &between = nullptr,
                 const std::function<void()> &changed = nullptr);
bool SetItemState(ListView *lv, int i, UINT state, UINT mask);
bool SetAllItemsState(ListView *lv, UINT state, UINT mask);
void SelectOnly(ListView *lv, int i, const std::function<void()> &beforeChanged = nullptr);
int InsertItem(ListView *lv, const LVITEMW *p);
BOOL GetItem(ListView *lv, LVITEMW *p);
BOOL SetItem(ListView *lv, const LVITEMW *p);
BOOL DeleteItem(ListView *lv, long i);
void DeleteAll(ListView *lv);

// ---- the pen and the keys (listview_input.cpp) -----------------------------------------------
void Activate(ListView *lv, int i, POINT pt);
void OnButtonDown(ListView *lv, POINT pt);
void OnButtonUp(ListView *lv, POINT pt);
bool OnKeyDown(ListView *lv, WPARAM vk);

}  // namespace commctrl::lv
