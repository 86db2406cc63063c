// The list-view control "SysListView32", icon view: its window procedure and
// class (the layout, painting, items and states, and input are in the
// listview_*.cpp beside it; listview_internal.h).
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
#include "listview_internal.h"

#include <cesim/screen.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace commctrl::lv;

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
      InvalidateFocusLook(lv);
      lv->hasFocus = true;
      InvalidateFocusLook(lv);
      NMHDR hdr{};
      Notify(lv, NM_SETFOCUS, &hdr);
      return 0;
    }
    case WM_KILLFOCUS: {
      InvalidateFocusLook(lv);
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
    case WM_VSCROLL:
      OnVScroll(lv, LOWORD(wParam), short(HIWORD(wParam)));
      return 0;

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
      if (i == -1) return SetAllItemsState(lv, state, mask) ? TRUE : FALSE;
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
      InvalidateItem(lv, int(i));  // a new text may change the focused item's bounds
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
