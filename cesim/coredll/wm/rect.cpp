// Rectangle helpers.
#include "wm/wm.h"

#include "gdi/region.h"

extern "C" {

BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom) {
  if (!lprc) return FALSE;
  *lprc = RECT{xLeft, yTop, xRight, yBottom};
  return TRUE;
}

BOOL WINAPI SetRectEmpty(LPRECT lprc) {
  if (!lprc) return FALSE;
  *lprc = RECT{0, 0, 0, 0};
  return TRUE;
}

BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT *lprcSrc) {
  if (!lprcDst || !lprcSrc) return FALSE;
  *lprcDst = *lprcSrc;
  return TRUE;
}

BOOL WINAPI IsRectEmpty(const RECT *lprc) {
  // A null pointer counts as empty, as does a rectangle whose edges meet or are reversed.
  return !lprc || lprc->right <= lprc->left || lprc->bottom <= lprc->top;
}

BOOL WINAPI EqualRect(const RECT *a, const RECT *b) {
  if (!a || !b) return FALSE;
  // Compares edges only, so two empty rectangles at different places are not equal.
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL WINAPI PtInRect(const RECT *lprc, POINT pt) {
  if (!lprc) return FALSE;
  // The right and bottom edges lie outside: {0, 0, 10, 10} contains (9, 9) but not (10, 10).
  return pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  // Each side moves, so the width grows by twice dx: 10 to 20 with dx 3 becomes 7 to 23. Negative
  // values shrink, and may reverse the edges.
  lprc->left -= dx;
  lprc->right += dx;
  lprc->top -= dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy) {
  if (!lprc) return FALSE;
  lprc->left += dx;
  lprc->right += dx;
  lprc->top += dy;
  lprc->bottom += dy;
  return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT *a, const RECT *b) {
  if (!lprcDst || !a || !b) return FALSE;
  // Held in a local first, so the destination may be one of the sources.
  RECT r = cesim::gdi::Intersect(*a, *b);
  *lprcDst = r;
  return !cesim::gdi::RectEmpty(r);
}

BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT *a, const RECT *b) {
  if (!lprcDst || !a || !b) return FALSE;
  // An empty rectangle must not count, or its position would stretch the union.
  bool ea = IsRectEmpty(a), eb = IsRectEmpty(b);
  if (ea && eb) {
    *lprcDst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (ea) {
    *lprcDst = *b;
    return TRUE;
  }
  if (eb) {
    *lprcDst = *a;
    return TRUE;
  }
  *lprcDst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                  std::max(a->bottom, b->bottom)};
  return TRUE;
}

// The result is the first rectangle unless the second one covers it fully in
// one direction, which cuts it to a smaller rectangle.
BOOL WINAPI SubtractRect(LPRECT lprcDst, const RECT *a, const RECT *b) {
  if (!lprcDst || !a || !b) return FALSE;
  RECT r = *a;
  if (IsRectEmpty(&r)) {
    *lprcDst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (!IsRectEmpty(b)) {
    // Here b spans the full height, so it can cut the left or right side. From {0, 0, 10, 10}, b =
    // {6, 0, 12, 10} leaves {0, 0, 6, 10}. A strip through the middle, such as {3, 0, 6, 10},
    // touches neither side and changes nothing.
    if (b->top <= r.top && b->bottom >= r.bottom) {
      if (b->left <= r.left && b->right > r.left) r.left = std::min(b->right, r.right);
      else if (b->right >= r.right && b->left < r.right) r.right = std::max(b->left, r.left);
    }
    if (b->left <= r.left && b->right >= r.right) {
      if (b->top <= r.top && b->bottom > r.top) r.top = std::min(b->bottom, r.bottom);
      else if (b->bottom >= r.bottom && b->top < r.bottom) r.bottom = std::max(b->top, r.top);
    }
  }
  // Reached with an empty r when b covers all of a, since the cut then stops at the opposite edge.
  if (IsRectEmpty(&r)) {
    *lprcDst = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *lprcDst = r;
  return TRUE;
}

}  // extern "C"
