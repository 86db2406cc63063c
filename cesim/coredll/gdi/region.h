// Regions as lists of disjoint rectangles, for update regions, visible
// regions and clipping regions.  Rectangles are half-open: right and bottom
// are outside.
#pragma once

#include "internal/core.h"

#include <vector>

#undef min
#undef max

namespace cesim::gdi {

using Rects = std::vector<RECT>;

inline bool RectEmpty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }
RECT Intersect(const RECT &a, const RECT &b);  // empty (0,0,0,0) when they do not meet

// Adds a rectangle (the parts of it not yet covered).
void AddRect(Rects *region, const RECT &r);
// Removes a rectangle.
void SubtractRect(Rects *region, const RECT &r);
// Keeps only what lies inside a rectangle.
void ClipToRect(Rects *region, const RECT &r);
// Keeps only what lies inside another region.
Rects IntersectRegions(const Rects &a, const Rects &b);
Rects UnionRegions(const Rects &a, const Rects &b);
Rects SubtractRegions(const Rects &a, const Rects &b);
Rects XorRegions(const Rects &a, const Rects &b);
void OffsetRegion(Rects *region, LONG dx, LONG dy);
RECT BoundingBox(const Rects &region);          // (0,0,0,0) for an empty region
bool RegionContains(const Rects &region, LONG x, LONG y);
// Area check: true when both cover exactly the same points.
bool SameArea(const Rects &a, const Rects &b);
// The kind of a region as the region and clipping functions answer it.
inline int RegionType(const Rects &r) {
  if (r.empty()) return NULLREGION;
  return r.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace cesim::gdi
