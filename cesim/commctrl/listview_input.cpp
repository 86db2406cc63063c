// The list view's input: a press and release of the pen on an item or
// empty space, and the keys that move the focus or activate an item.
#include "listview_internal.h"

#include <algorithm>

namespace commctrl::lv {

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
  SelectOnly(lv, hit, [lv, hit] { ScrollIntoViewNow(lv, hit, true); });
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
  SelectOnly(lv, target, [lv, target] { ScrollIntoViewNow(lv, target, true); });
  if (!lv->dead) UpdateWindow(hwnd);
  return true;
}

}  // namespace commctrl::lv
