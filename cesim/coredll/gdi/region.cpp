/*
 * Does set arithmetic on areas stored as plain lists of rectangles whose right and bottom edges
 * are exclusive. Cut is the basic step: SubtractRect and AddRect are built on it, and the
 * whole-region operations apply those two rectangle by rectangle. Given inputs without overlaps,
 * the results have none either. Neighbouring pieces are not merged, so equal areas may be split
 * differently.
 */
#include "gdi/region.h"

#include <algorithm>

#undef min
#undef max

namespace cesim::gdi {

RECT Intersect(const RECT &a, const RECT &b) {
  RECT r = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
  if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

namespace {

// Appends the parts of `r` outside `cut` (at most four rectangles).
void Cut(const RECT &r, const RECT &cut, Rects *out) {
  RECT i = Intersect(r, cut);
  if (RectEmpty(i)) {
    out->push_back(r);
    return;
  }
  if (r.top < i.top) out->push_back(RECT{r.left, r.top, r.right, i.top});
  if (i.bottom < r.bottom) out->push_back(RECT{r.left, i.bottom, r.right, r.bottom});
  if (r.left < i.left) out->push_back(RECT{r.left, i.top, i.left, i.bottom});
  if (i.right < r.right) out->push_back(RECT{i.right, i.top, r.right, i.bottom});
}

}  // namespace

void SubtractRect(Rects *region, const RECT &r) {
  if (RectEmpty(r)) return;
  Rects out;
  out.reserve(region->size() + 4);
  for (const RECT &x : *region) Cut(x, r, &out);
  region->swap(out);
}

// Appends just what the region lacks, by cutting the new rectangle against each existing one.
// Adding {5,0,15,10} to {0,0,10,10} appends {10,0,15,10}.
void AddRect(Rects *region, const RECT &r) {
  if (RectEmpty(r)) return;
  Rects pieces{r};
  for (const RECT &x : *region) {
    Rects next;
    for (const RECT &p : pieces) Cut(p, x, &next);
    pieces.swap(next);
    if (pieces.empty()) return;
  }
  region->insert(region->end(), pieces.begin(), pieces.end());
}

void ClipToRect(Rects *region, const RECT &r) {
  Rects out;
  for (const RECT &x : *region) {
    RECT i = Intersect(x, r);
    if (!RectEmpty(i)) out.push_back(i);
  }
  region->swap(out);
}

Rects IntersectRegions(const Rects &a, const Rects &b) {
  Rects out;
  for (const RECT &x : a) {
    for (const RECT &y : b) {
      RECT i = Intersect(x, y);
      if (!RectEmpty(i)) out.push_back(i);
    }
  }
  return out;
}

Rects UnionRegions(const Rects &a, const Rects &b) {
  Rects out = a;
  for (const RECT &y : b) AddRect(&out, y);
  return out;
}

Rects SubtractRegions(const Rects &a, const Rects &b) {
  Rects out = a;
  for (const RECT &y : b) SubtractRect(&out, y);
  return out;
}

Rects XorRegions(const Rects &a, const Rects &b) {
  return UnionRegions(SubtractRegions(a, b), SubtractRegions(b, a));
}

void OffsetRegion(Rects *region, LONG dx, LONG dy) {
  for (RECT &r : *region) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

RECT BoundingBox(const Rects &region) {
  if (region.empty()) return RECT{0, 0, 0, 0};
  // Starts from a real rectangle, since starting from zeros would pull the origin into the box.
  RECT b = region.front();
  for (const RECT &r : region) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

bool RegionContains(const Rects &region, LONG x, LONG y) {
  for (const RECT &r : region) {
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  }
  return false;
}

// Areas are equal when neither has anything left after removing the other.
bool SameArea(const Rects &a, const Rects &b) {
  return SubtractRegions(a, b).empty() && SubtractRegions(b, a).empty();
}

}  // namespace cesim::gdi
