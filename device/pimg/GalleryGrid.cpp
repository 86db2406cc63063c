// GalleryGrid.cpp - the gallery's grid: the tiles it draws for its items
// (custom draw) and the title that names the focused item.
#include "Gallery.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <dbgapi.h>
#include <objbase.h>

#include "GalleryHost.h"
#include "GalleryInternal.h"

namespace pimg {

using namespace detail;

// ---- the grid ---------------------------------------------------------------------------------
//
// The gallery draws every item itself: its picture fills the item's bounds
// (LVIR_BOUNDS, label included) less a margin of 2 px at 96 dpi, the same box
// the plug-in's video overlays take, so pictures, GIFs and video frames line
// up alike, letterboxed on black.  The margin shows the selection (filled
// with the highlight) and the focus (a 1 px frame), so both stay visible
// around an overlay.  Names are not drawn in the grid, where they would be
// cut to a few letters or hidden by the overlays: the title bar shows the
// focused item's whole name (cut with one ellipsis character only when it
// does not fit), and the detail view shows the name of its picture.

void Gallery::FreeTiles() {
  for (Item &it : records_) {
    if (it.tile) DeleteObject(it.tile);
    it.tile = nullptr;
  }
  tileSize_ = SIZE{0, 0};
}

HBITMAP Gallery::TileOf(int index, int cx, int cy) {
  if (cx != tileSize_.cx || cy != tileSize_.cy) {
    FreeTiles();
    tileSize_ = SIZE{cx, cy};
  }
  Item &it = records_[size_t(index)];
  if (it.tile) return it.tile;
  int side = std::max(1, std::min(cx, cy));
  Picture p;
  if (it.record->dwKind == kRecordCamera) p = FitPicture(DrawCameraImage(side, side), cx, cy, 0xE8EEF4);
  else if (it.kind == FileKind::Video) p = DrawVideoImage(cx, cy);
  else if (it.picture.empty()) p = FitPicture(DrawBrokenImage(side, side), cx, cy, 0xF4F4F4);
  else p = FitPicture(it.picture, cx, cy, 0x000000);
  it.tile = MakeBitmap(p);
  return it.tile;
}

void Gallery::DrawTile(HDC dc, int index) {
  RECT bounds;
  if (!ListView_GetItemRect(listView_, index, &bounds, LVIR_BOUNDS)) return;
  UINT state = UINT(SendMessageW(listView_, LVM_GETITEMSTATE, WPARAM(index), LVIS_SELECTED | LVIS_FOCUSED));
  RECT box = bounds;
  InflateRect(&box, -tileInsetX_, -tileInsetY_);
  FillColor(dc, bounds, (state & LVIS_SELECTED) ? kSelectionColor : RGB(255, 255, 255));
  if ((state & LVIS_FOCUSED) && GetFocus() == listView_ && !(state & LVIS_SELECTED)) {
    RECT edges[] = {{bounds.left, bounds.top, bounds.right, bounds.top + 1},
                    {bounds.left, bounds.bottom - 1, bounds.right, bounds.bottom},
                    {bounds.left, bounds.top, bounds.left + 1, bounds.bottom},
                    {bounds.right - 1, bounds.top, bounds.right, bounds.bottom}};
    for (const RECT &e : edges) FillColor(dc, e, kSelectionColor);
  }
  if (box.right <= box.left || box.bottom <= box.top) return;
  HBITMAP tile = TileOf(index, box.right - box.left, box.bottom - box.top);
  if (!tile) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, tile);
  BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

LRESULT Gallery::OnCustomDraw(NMLVCUSTOMDRAW *cd) {
  switch (cd->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: {
      int index = int(cd->nmcd.dwItemSpec);
      if (index < 0 || index >= int(records_.size())) return CDRF_DODEFAULT;
      DrawTile(cd->nmcd.hdc, index);
      return CDRF_SKIPDEFAULT;
    }
    default:
      return CDRF_DODEFAULT;
  }
}

int Gallery::FocusedIndex() const {
  return listView_ ? int(SendMessageW(listView_, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED)) : -1;
}

void Gallery::InvalidateTitle() {
  // Under the detail view the title is not seen; it is painted anew when the
  // detail view goes and uncovers it.
  if (!frame_ || detail_) return;
  RECT rc;
  GetClientRect(frame_, &rc);
  RECT bar = {0, 0, rc.right, titleCy_};
  InvalidateRect(frame_, &bar, FALSE);
}

}  // namespace pimg
