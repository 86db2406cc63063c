// The order of siblings.  Each window has a key (zkey) that follows its
// sibling list, with room between neighbours so that a window put behind
// another one mostly needs no renumbering; a binary search on the keys finds
// a window in its list.
#include "wm/window_internal.h"

namespace cesim::wm {

namespace {

// Room between the keys of neighbouring siblings.
constexpr int64_t kZGap = int64_t(1) << 16;

}  // namespace

// Topmost highest.
void RenumberLocked(std::vector<Window *> &list, Window *parent) {
  int64_t n = static_cast<int64_t>(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->zkey = (parent ? static_cast<int64_t>(i) + 1 : n - static_cast<int64_t>(i)) * kZGap;
  if (parent) {
    parent->topKey = n * kZGap;
    parent->bottomKey = kZGap;
  }
}

// A binary search on the keys, not a walk over the siblings.
std::vector<Window *>::iterator PositionOf(std::vector<Window *> &list, const Window *w) {
  auto it = w->parent ? std::lower_bound(list.begin(), list.end(), w,
                                         [](const Window *a, const Window *b) { return a->zkey < b->zkey; })
                      : std::lower_bound(list.begin(), list.end(), w,
                                         [](const Window *a, const Window *b) { return a->zkey > b->zkey; });
  return it != list.end() && *it == w ? it : list.end();
}

void UnlinkLocked(Window *w) {
  UnindexLocked(w);
  std::vector<Window *> &list = w->parent ? w->parent->children : TableLocked().topLevel;
  // Children usually go from the top (they are freed last made first), which
  // needs no search.
  if (!list.empty() && list.back() == w) {
    list.pop_back();
  } else {
    auto it = PositionOf(list, w);
    if (it != list.end()) list.erase(it);
  }
  if (!w->parent) RenumberLocked(list, nullptr);
}

void InsertTopLevelLocked(Window *w, bool atTop) {
  std::vector<Window *> &list = TableLocked().topLevel;
  bool topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  if (atTop) {
    auto it = list.begin();
    if (!topmost) {
      while (it != list.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
    }
    list.insert(it, w);
  } else {
    auto it = list.end();
    if (topmost) {
      it = list.begin();
      while (it != list.end() && ((*it)->exStyle & WS_EX_TOPMOST)) ++it;
    }
    list.insert(it, w);
  }
  RenumberLocked(list, nullptr);
}

void InsertTopLevelAfterLocked(Window *w, Window *after) {
  std::vector<Window *> &list = TableLocked().topLevel;
  auto it = after && after != w && !after->parent ? PositionOf(list, after) : list.end();
  if (it != list.end()) ++it;
  list.insert(it, w);
  RenumberLocked(list, nullptr);
}

void InsertChildLocked(Window *w, bool atTop) {
  Window *p = w->parent;
  if (p->children.empty()) {
    p->topKey = p->bottomKey = w->zkey = 0;
  } else {
    w->zkey = atTop ? (p->topKey += kZGap) : (p->bottomKey -= kZGap);
  }
  if (atTop) p->children.push_back(w);
  else p->children.insert(p->children.begin(), w);
  ReindexLocked(w);
}

// The key comes from the gap between the two
// neighbours; only a gap used up costs a renumbering.
void InsertChildAfterLocked(Window *w, Window *after) {
  Window *p = w->parent;
  std::vector<Window *> &list = p->children;
  auto it = after && after != w && after->parent == p ? PositionOf(list, after) : list.end();
  if (it == list.end()) {
    InsertChildLocked(w, false);
    return;
  }
  int64_t above = (*it)->zkey;
  auto at = list.insert(it, w);
  if (at == list.begin()) {
    w->zkey = p->bottomKey = above - kZGap;
  } else {
    int64_t below = (*(at - 1))->zkey;
    if (above - below >= 2) w->zkey = below + (above - below) / 2;
    else RenumberLocked(list, p);
  }
  ReindexLocked(w);
}

bool InFrontOfLocked(const Window *a, const Window *b) { return a->zkey > b->zkey; }

}  // namespace cesim::wm
