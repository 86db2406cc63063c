// The window table: every window by handle, the top-level list, the sibling
// lists, visibility and the layout generation; the tree walks the window
// files share.
#include "wm/window_internal.h"

namespace cesim::wm {

WindowTable &TableLocked() {
  static WindowTable *s = new WindowTable;  // never destroyed: window calls may come from late thread exits
  return *s;
}

std::mutex &WmMutex() {
  static std::mutex *m = new std::mutex;
  return *m;
}

Window *FindWindowLocked(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v < kFirstHandle || (v - kFirstHandle) % 4 != 0) return nullptr;
  size_t n = HandleNumber(v);
  return n < TableLocked().byNumber.size() ? TableLocked().byNumber[n] : nullptr;
}

Window *FindWindowOrFailLocked(HWND h) {
  Window *w = FindWindowLocked(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::vector<Window *> &TopLevelLocked() { return TableLocked().topLevel; }

const std::vector<Window *> &SiblingsLocked(const Window *w) {
  return w->parent ? w->parent->children : TableLocked().topLevel;
}

bool IsVisibleLocked(const Window *w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

uint64_t LayoutGenerationLocked() { return TableLocked().layoutGeneration; }
void BumpLayoutLocked() { ++TableLocked().layoutGeneration; }

void RemoveFromVector(std::vector<Window *> &v, Window *w) {
  auto it = std::find(v.begin(), v.end(), w);
  if (it == v.end()) return;
  *it = v.back();
  v.pop_back();
}

Window *TopLevelAncestor(Window *w) {
  while (w->parent) w = w->parent;
  return w;
}

bool IsInSubtree(const Window *root, const Window *w) {
  for (; w; w = w->parent)
    if (w == root) return true;
  return false;
}

void CollectSubtree(Window *w, std::vector<Window *> *out) {
  out->push_back(w);
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) CollectSubtree(*it, out);
}

}  // namespace cesim::wm
