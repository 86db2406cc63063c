// The region functions (HRGN): made, set, combined, moved and tested, over
// the rectangle lists of region.h.
#include "gdi/gdi.h"

#include <algorithm>

using namespace cesim;
using namespace cesim::gdi;
using cesim::wm::Lock;
using cesim::wm::WmMutex;

extern "C" {

// Corners may come in any order: (30, 40, 10, 20) is stored as (10, 20, 30, 40). Equal edges, as
// in (5, 5, 5, 9), still give a valid handle, to a region with no rectangles.
HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2) {
  Lock lk(WmMutex());
  auto r = std::make_unique<Region>();
  RECT rc = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  if (!RectEmpty(rc)) r->rects.push_back(rc);
  return static_cast<HRGN>(AddObjectLocked(std::move(r)));
}

HRGN WINAPI CreateRectRgnIndirect(const RECT *lprect) {
  if (!lprect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(lprect->left, lprect->top, lprect->right, lprect->bottom);
}

// Replaces the area behind an existing handle, ordering the corners as CreateRectRgn does. An
// empty rectangle leaves the region empty and still counts as success.
BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  r->rects.clear();
  RECT rc = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (!RectEmpty(rc)) r->rects.push_back(rc);
  return TRUE;
}

int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode) {
  Lock lk(WmMutex());
  Region *d = FindLocked<Region>(hrgnDst, Kind::Region);
  Region *a = FindLocked<Region>(hrgnSrc1, Kind::Region);
  // RGN_COPY never looks up hrgnSrc2, so it may be null; b stands in as a to pass the check below.
  Region *b = iMode == RGN_COPY ? a : FindLocked<Region>(hrgnSrc2, Kind::Region);
  if (!d || !a || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  // The result is built apart from the operands, so hrgnDst may also be a source, and an unknown
  // mode leaves it unchanged.
  Rects out;
  switch (iMode) {
    case RGN_AND:
      out = IntersectRegions(a->rects, b->rects);
      break;
    case RGN_OR:
      out = UnionRegions(a->rects, b->rects);
      break;
    case RGN_XOR:
      out = XorRegions(a->rects, b->rects);
      break;
    case RGN_DIFF:
      out = SubtractRegions(a->rects, b->rects);
      break;
    case RGN_COPY:
      out = a->rects;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return ERROR;
  }
  d->rects.swap(out);
  // The answer follows the number of rectangles in the list: none is NULLREGION, one SIMPLEREGION,
  // two or more COMPLEXREGION.
  return RegionType(d->rects);
}

int WINAPI OffsetRgn(HRGN hrgn, int x, int y) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r) {
    SetLastError(ERROR_INVALID_HANDLE);
    return ERROR;
  }
  OffsetRegion(&r->rects, x, y);
  return RegionType(r->rects);
}

int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r || !lprc) {
    // A bad handle takes precedence when both arguments are wrong.
    SetLastError(r ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return ERROR;
  }
  *lprc = BoundingBox(r->rects);
  return RegionType(r->rects);
}

BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  // Right and bottom edges are outside: in (0, 0, 10, 10), x = 9 can hit but x = 10 cannot. A bad
  // handle answers FALSE without setting an error here.
  return r && RegionContains(r->rects, x, y) ? TRUE : FALSE;
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT *lprect) {
  Lock lk(WmMutex());
  Region *r = FindLocked<Region>(hrgn, Kind::Region);
  if (!r || !lprect) return FALSE;
  // The rectangle becomes a one-element region, so that any shared area counts as a hit; merely
  // touching edges do not.
  Rects one{*lprect};
  return IntersectRegions(r->rects, one).empty() ? FALSE : TRUE;
}

BOOL WINAPI EqualRgn(HRGN hrgn1, HRGN hrgn2) {
  Lock lk(WmMutex());
  Region *a = FindLocked<Region>(hrgn1, Kind::Region);
  Region *b = FindLocked<Region>(hrgn2, Kind::Region);
  if (!a || !b) {
    SetLastError(ERROR_INVALID_HANDLE);
    // ERROR has the same value as FALSE, so only the last error tells a bad handle from regions
    // that differ.
    return ERROR;
  }
  // Compares the points covered, so two regions split into different rectangles can still be
  // equal.
  return SameArea(a->rects, b->rects) ? TRUE : FALSE;
}

}  // extern "C"
