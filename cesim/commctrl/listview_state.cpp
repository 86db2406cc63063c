// The list view's items and their states, and the notifications to the
// parent that go with them.
#include "listview_internal.h"

#include <algorithm>
#include <new>

namespace commctrl::lv {

// ---- notifications --------------------------------------------------------------------

LRESULT Notify(ListView *lv, UINT code, NMHDR *hdr) {
  hdr->hwndFrom = lv->hwnd;
  hdr->idFrom = UINT_PTR(GetDlgCtrlID(lv->hwnd));
  hdr->code = code;
  if (!lv->parent || !IsWindow(lv->parent)) return 0;
  return SendMessageW(lv->parent, WM_NOTIFY, WPARAM(hdr->idFrom), LPARAM(hdr));
}

LRESULT NotifyItem(ListView *lv, UINT code, int i, POINT pt) {
  NMLISTVIEW nm{};
  nm.iItem = i;
  nm.ptAction = pt;
  if (ValidIndex(lv, i)) nm.lParam = lv->items[size_t(i)].lParam;
  return Notify(lv, code, &nm.hdr);
}

// Changes the state bits of one item, with LVN_ITEMCHANGING (which may veto by
// answering TRUE) and LVN_ITEMCHANGED; `between` runs after the first and
// before the change, `changed` after the change (also when nothing changed)
// and before LVN_ITEMCHANGED.  As the desktop's control does, LVN_ITEMCHANGING comes
// even for a change that changes nothing (its new state the old one), and
// then no LVN_ITEMCHANGED (observed under Wine: tests/cesim/wm/lvstateprobe.cpp).
// False when vetoed or the item is gone.
bool ChangeState(ListView *lv, int i, UINT state, UINT mask, const std::function<void()> &between,
                 const std::function<void()> &changed) {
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
  if (newState == oldState) {
    if (changed) changed();  // (no LVN_ITEMCHANGED follows)
    return !lv->dead;
  }
  // Its bounds before and after are invalidated (the focused item's take in
  // its whole label); the second after LVN_ITEMCHANGED, so that a scroll to
  // the item painted in between (`changed`) leaves the item to paint again.
  InvalidateItem(lv, i);
  lv->items[size_t(i)].state = newState;
  if (changed) {
    changed();
    if (lv->dead || !ValidIndex(lv, i)) return false;
  }
  nm = NMLISTVIEW{};
  nm.iItem = i;
  nm.uNewState = newState;
  nm.uOldState = oldState;
  nm.uChanged = LVIF_STATE;
  nm.lParam = lv->items[size_t(i)].lParam;
  Notify(lv, LVN_ITEMCHANGED, &nm.hdr);
  if (lv->dead || !ValidIndex(lv, i)) return true;
  InvalidateItem(lv, i);
  return true;
}

// Sets state for one item, keeping the focus on one item at most and, with
// LVS_SINGLESEL, the selection on one item at most.  As the desktop's control
// does (observed under Wine: tests/cesim/wm/lvfocusprobe.cpp): the item's
// LVN_ITEMCHANGING comes first, then the others lose the selection and then
// the focus (each with its notifications); an item that gets the focus anew
// takes it and is then scrolled wholly into view (its whole label with it)
// and that scroll painted at once, before the item's LVN_ITEMCHANGED.  The selection alone does not scroll.
bool SetItemState(ListView *lv, int i, UINT state, UINT mask) {
  if (!ValidIndex(lv, i)) return false;
  const bool focus = (mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED);
  const bool select = (lv->style & LVS_SINGLESEL) && (mask & LVIS_SELECTED) && (state & LVIS_SELECTED);
  const bool newFocus = focus && !(lv->items[size_t(i)].state & LVIS_FOCUSED);
  return ChangeState(
      lv, i, state, mask,
      [lv, i, focus, select] {
        for (int j = 0; select && j < int(lv->items.size()) && !lv->dead; ++j)
          if (j != i && (lv->items[size_t(j)].state & LVIS_SELECTED)) ChangeState(lv, j, 0, LVIS_SELECTED);
        for (int j = 0; focus && j < int(lv->items.size()) && !lv->dead; ++j)
          if (j != i && (lv->items[size_t(j)].state & LVIS_FOCUSED)) ChangeState(lv, j, 0, LVIS_FOCUSED);
      },
      // The scroll sees the item focused, and so takes in its whole label
      // (traced under Wine: the gallery's focus on the item viewed last, given
      // as its detail view closes, scrolls the list once).
      [lv, i, newFocus] {
        if (newFocus && !lv->dead && ValidIndex(lv, i)) ScrollIntoViewNow(lv, i, false);
      });
}

// Focus and selection to item i alone (i = -1: no item selected, the focus
// stays): the others lose the focus, item i's LVN_ITEMCHANGING, the others
// lose the selection, item i takes the focus and the selection,
// `beforeChanged` runs (if any), item i's LVN_ITEMCHANGED.  So what
// `beforeChanged` does (a scroll to the item, painted at once) sees the item
// focused, as the desktop's control does (traced under Wine: the focused
// video's overlay at a tap that scrolls).
void SelectOnly(ListView *lv, int i, const std::function<void()> &beforeChanged) {
  auto deselectOthers = [lv, i] {
    for (int j = 0; j < int(lv->items.size()) && !lv->dead; ++j)
      if (j != i && (lv->items[size_t(j)].state & LVIS_SELECTED)) ChangeState(lv, j, 0, LVIS_SELECTED);
  };
  if (!ValidIndex(lv, i)) {
    deselectOthers();
    if (beforeChanged && !lv->dead) beforeChanged();
    return;
  }
  for (int j = 0; j < int(lv->items.size()) && !lv->dead; ++j)
    if (j != i && (lv->items[size_t(j)].state & LVIS_FOCUSED)) ChangeState(lv, j, 0, LVIS_FOCUSED);
  if (lv->dead) return;
  std::function<void()> changed;
  if (beforeChanged) changed = [lv, &beforeChanged] {
    if (!lv->dead) beforeChanged();
  };
  ChangeState(lv, i, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED, deselectOthers, changed);
}


// Every item, as the desktop's control does (observed under Wine:
// tests/cesim/wm/lvstateprobe.cpp): the focus cannot go to all, nor the
// selection with LVS_SINGLESEL (false, nothing changes); when no item would
// change nothing is notified, else every item gets its LVN_ITEMCHANGING and
// those that change their LVN_ITEMCHANGED.
bool SetAllItemsState(ListView *lv, UINT state, UINT mask) {
  mask &= kStateBits;
  if ((mask & state & LVIS_FOCUSED) || ((lv->style & LVS_SINGLESEL) && (mask & state & LVIS_SELECTED)))
    return false;
  bool any = false;
  for (const Item &it : lv->items) any |= ((it.state & ~mask) | (state & mask)) != it.state;
  for (int j = 0; any && j < int(lv->items.size()) && !lv->dead; ++j) ChangeState(lv, j, state, mask);
  return true;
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
  InvalidateItem(lv, i);  // a new text may change the focused item's bounds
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

}  // namespace commctrl::lv
