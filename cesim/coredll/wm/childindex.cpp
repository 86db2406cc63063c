// The grid of a parent's children by place (ChildIndex in wm.h): the
// children near a point or rectangle are found without walking all of them.
#include "wm/window_internal.h"

namespace cesim::wm {

namespace {

// Rounds down instead of toward zero, so coordinates just left of or above the origin get cell -1
// and not 0: for v = -1 the quotient is kCell / kCell = 1, negated. Widening before the negation
// keeps the smallest LONG from overflowing.
int64_t FloorCell(LONG v) {
  return v >= 0 ? v / ChildIndex::kCell : -((-static_cast<int64_t>(v) + ChildIndex::kCell - 1) / ChildIndex::kCell);
}

// The casts to 32 bits stop a negative row from spreading its sign over the column: (0, -1) gives
// 0x00000000FFFFFFFF.
uint64_t CellKey(int64_t cx, int64_t cy) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
}

}  // namespace

// Must run while w->parent is still the parent it was filed under, since the entries are looked up
// there.
void UnindexLocked(Window *w) {
  if (!w->indexed || !w->parent || !w->parent->index) {
    w->indexed = false;
    return;
  }
  ChildIndex &ix = *w->parent->index;
  if (w->indexedLarge) {
    RemoveFromVector(ix.large, w);
  } else {
    // The rectangle saved at filing time names the cells to clean; w->rect may have changed since.
    const RECT &r = w->indexedRect;
    for (int64_t cy = FloorCell(r.top); cy <= FloorCell(r.bottom - 1); ++cy)
      for (int64_t cx = FloorCell(r.left); cx <= FloorCell(r.right - 1); ++cx) {
        auto it = ix.cells.find(CellKey(cx, cy));
        if (it == ix.cells.end()) continue;
        RemoveFromVector(it->second, w);
        // Emptied cells go, so cells.size() counts occupied cells only, which ForChildrenInLocked
        // relies on to choose its walk.
        if (it->second.empty()) ix.cells.erase(it);
      }
  }
  w->indexed = false;
}

void ReindexLocked(Window *w) {
  UnindexLocked(w);
  if (!w->parent) return;
  const RECT &r = w->rect;
  // An empty rectangle stays unfiled, so no query finds the window.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (!w->parent->index) w->parent->index = std::make_unique<ChildIndex>();
  ChildIndex &ix = *w->parent->index;
  int64_t x0 = FloorCell(r.left), x1 = FloorCell(r.right - 1), y0 = FloorCell(r.top), y1 = FloorCell(r.bottom - 1);
  w->indexed = true;
  w->indexedRect = r;
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > ChildIndex::kMaxCells) {
    w->indexedLarge = true;
    ix.large.push_back(w);
    return;
  }
  w->indexedLarge = false;
  for (int64_t cy = y0; cy <= y1; ++cy)
    for (int64_t cx = x0; cx <= x1; ++cx) ix.cells[CellKey(cx, cy)].push_back(w);
}

// Matches are collected first and f is called afterwards, so refiling a child from f cannot upset
// the iteration. They come in no stacking order; f returns false to stop.
void ForChildrenInLocked(const Window *parent, const RECT &r, const std::function<bool(Window *)> &f) {
  if (!parent->index || r.right <= r.left || r.bottom <= r.top) return;
  static uint64_t s_mark = 0;
  // A child filed in several cells is met several times; stamping it with this query's number
  // reports it once.
  uint64_t mark = ++s_mark;
  std::vector<Window *> found;
  auto meets = [&r](const Window *c) {
    return c->rect.left < r.right && r.left < c->rect.right && c->rect.top < r.bottom && r.top < c->rect.bottom;
  };
  const ChildIndex &ix = *parent->index;
  int64_t x0 = FloorCell(r.left), x1 = FloorCell(r.right - 1), y0 = FloorCell(r.top), y1 = FloorCell(r.bottom - 1);
  if ((x1 - x0 + 1) * (y1 - y0 + 1) > static_cast<int64_t>(ix.cells.size())) {
    // A large area: walking the filed cells is cheaper than walking the area.
    for (const auto &cell : ix.cells)
      for (Window *c : cell.second)
        if (c->queryMark != mark && meets(c)) {
          c->queryMark = mark;
          found.push_back(c);
        }
  } else {
    for (int64_t cy = y0; cy <= y1; ++cy)
      for (int64_t cx = x0; cx <= x1; ++cx) {
        auto it = ix.cells.find(CellKey(cx, cy));
        if (it == ix.cells.end()) continue;
        for (Window *c : it->second)
          if (c->queryMark != mark && meets(c)) {
            c->queryMark = mark;
            found.push_back(c);
          }
      }
  }
  // Large children are in this one list and in no cell, so they need no mark.
  for (Window *c : ix.large)
    if (meets(c)) found.push_back(c);
  for (Window *c : found)
    if (!f(c)) return;
}

}  // namespace cesim::wm
