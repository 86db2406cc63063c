// The list view's invalidating and painting: its items and the selection,
// offered to the parent first (custom draw).
#include "listview_internal.h"

#include <algorithm>

namespace commctrl::lv {

// The rectangle comes from the layout and state at the moment of the call, so a change that alters
// an item's bounds needs one call before it and one after, as ChangeState and SetItem do. With
// redraw off or a stale index nothing is marked.
void InvalidateItem(ListView *lv, int i) {
  if (!lv->redraw || !ValidIndex(lv, i)) return;
  Geometry g = Measure(lv);
  RECT r = BoundsRect(lv, g, i);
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
    // The bounds depend on hasFocus too: the focused item's whole label counts only while the
    // control has the focus, otherwise just its cell.
    if ((state & LVIS_FOCUSED) || (selectionShowsFocus && (state & LVIS_SELECTED))) InvalidateItem(lv, int(i));
  }
}


namespace {

void Fill(HDC dc, const RECT &r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Draws inward from the edge of r, one pixel ring per pass; right and bottom are exclusive, hence
// the -1.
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

// NM_CUSTOMDRAW to the parent; its answer.
LRESULT CustomDraw(ListView *lv, NMLVCUSTOMDRAW *cd, DWORD stage, HDC dc) {
  // The caller fills in the rest of cd; the parent writes its colours into the same struct, where
  // Paint reads them back.
  cd->nmcd.dwDrawStage = stage;
  cd->nmcd.hdc = dc;
  return Notify(lv, NM_CUSTOMDRAW, &cd->nmcd.hdr);
}

}  // namespace

void PaintItem(ListView *lv, const Geometry &g, HDC dc, int i, COLORREF textColor, COLORREF textBkColor) {
  const Item &it = lv->items[size_t(i)];
  bool showSel = (it.state & LVIS_SELECTED) && (lv->hasFocus || (lv->style & LVS_SHOWSELALWAYS));
  RECT icon = IconRect(lv, g, i);
  HIMAGELIST himl = lv->images[LVSIL_NORMAL];
  // A missing image list or an index out of its range only leaves out the image; the label is
  // still drawn.
  if (himl && it.image >= 0 && it.image < ImageList_GetImageCount(himl))
    ImageList_Draw(himl, it.image, dc, icon.left, icon.top, showSel ? ILD_SELECTED : ILD_NORMAL);
  if (showSel) {
    // Grown by kIconPad and framed just as thick, the ring lies wholly outside the image: a 32 by
    // 32 image gets a 36 by 36 ring.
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
  // A selected label is already filled with the highlight colour, in which this frame would not
  // show.
  if ((it.state & LVIS_FOCUSED) && lv->hasFocus && !showSel) Frame(dc, label, commctrl::kHighlight, 1);
}

void Paint(ListView *lv, HDC dc) {
  Geometry g = Measure(lv);
  NMLVCUSTOMDRAW cd{};
  SetRect(&cd.nmcd.rc, 0, 0, g.clientCx, g.clientCy);
  LRESULT pre = CustomDraw(lv, &cd, CDDS_PREPAINT, dc);
  // The parent's handler runs inside Notify and may destroy the control, so dead is tested after a
  // notification before painting goes on.
  if (lv->dead) return;
  g = Measure(lv);  // the parent may have changed the list
  if (!(pre & CDRF_SKIPDEFAULT)) {
    HGDIOBJ oldFont = lv->font ? SelectObject(dc, lv->font) : nullptr;
    if (lv->bkColor != CLR_NONE) {
      RECT area = {0, 0, g.clientCx, g.clientCy};
      Fill(dc, area, lv->bkColor);
    }
    if (!lv->items.empty()) {
      // Only rows near the client area are visited. With cellCy 75, scrollY 100, clientCy 200 and
      // 3 columns, firstRow is 1 and lastRow 5, so items 3 to 17 are taken, if there are as many.
      int firstRow = std::max(0, lv->scrollY / g.cellCy);
      int lastRow = (lv->scrollY + g.clientCy) / g.cellCy + 1;
      int first = firstRow * g.columns;
      int last = std::min(int(lv->items.size()), (lastRow + 1) * g.columns);
      // The focused item comes last: its whole label may lie over the items
      // below it.
      std::vector<int> order;
      int focusedItem = -1;
      for (int i = first; i < last; ++i) {
        if (ShowsFullLabel(lv, i)) focusedItem = i;
        else order.push_back(i);
      }
      if (focusedItem >= 0) order.push_back(focusedItem);
      for (int i : order) {
        // The order was fixed before the item notifications, and a handler may have deleted items
        // since.
        if (lv->dead || i >= int(lv->items.size())) break;
        COLORREF text = lv->textColor, textBk = lv->textBkColor;
        LRESULT item = CDRF_DODEFAULT;
        if (pre & CDRF_NOTIFYITEMDRAW) {
          // This reference is good only up to the notification below, since inserting or erasing
          // items can move the vector's elements.
          const Item &it = lv->items[size_t(i)];
          // Cleared for each item, so that no colour or state from the previous one carries over.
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
          // The parent's colours count only with this flag; without it the list's own stay.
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
    // Breaking out of the loop also leads here, so the DC gets its old font back even when the
    // control died midway.
    if (oldFont) SelectObject(dc, oldFont);
  }
  if ((pre & CDRF_NOTIFYPOSTPAINT) && !lv->dead) {
    cd = NMLVCUSTOMDRAW{};
    SetRect(&cd.nmcd.rc, 0, 0, g.clientCx, g.clientCy);
    CustomDraw(lv, &cd, CDDS_POSTPAINT, dc);
  }
}

}  // namespace commctrl::lv
