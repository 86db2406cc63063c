// Windows: creation and destruction, relations, window longs, text, position,
// visibility, activation and focus.
#include "wm/wm.h"

#include "gdi/gdi.h"

#include <map>
#include <unordered_map>

namespace cesim::wm {

namespace {

struct State {
  std::unordered_map<uintptr_t, std::unique_ptr<Window>> windows;
  // The same windows by handle number ((handle - first) / 4): a lookup is one
  // array access, however many windows there are.
  std::vector<Window *> byNumber;
  std::vector<Window *> topLevel;  // z-order, topmost first
  uint64_t layoutGeneration = 1;
  HWND foreground = nullptr;
  // Procedure handles for 32-bit GWL_WNDPROC values (see winuser.h).
  std::vector<WNDPROC> procs;
  std::map<WNDPROC, LONG> procHandle;
};

State &S() {
  static State *s = new State;  // never destroyed: window calls may come from late thread exits
  return *s;
}

// Window handles count up for the whole life of the host process, so a handle
// is never given out twice, not even by a later boot.  They fit in 32 bits.
uint32_t g_nextHandle = 0x00010000;

constexpr uint32_t kProcHandleBase = 0xFFFF0000u;

DWORD CurrentPid() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

// Room between the keys of neighbouring siblings.
constexpr int64_t kZGap = int64_t(1) << 16;

// The top-level list runs from the topmost window down; a parent's children
// are kept the other way round, bottommost first, so that a child made on top
// (as every new window is) is appended, not inserted in front of thousands.

// Gives every window of a sibling list its key anew, topmost highest.
void RenumberLocked(std::vector<Window *> &list, Window *parent) {
  int64_t n = static_cast<int64_t>(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    list[i]->zkey = (parent ? static_cast<int64_t>(i) + 1 : n - static_cast<int64_t>(i)) * kZGap;
  if (parent) {
    parent->topKey = n * kZGap;
    parent->bottomKey = kZGap;
  }
}

// Where a window stands in its sibling list (ordered by key): a binary search,
// not a walk over the siblings.  end() when it is not there.
std::vector<Window *>::iterator PositionOf(std::vector<Window *> &list, const Window *w) {
  auto it = w->parent ? std::lower_bound(list.begin(), list.end(), w,
                                         [](const Window *a, const Window *b) { return a->zkey < b->zkey; })
                      : std::lower_bound(list.begin(), list.end(), w,
                                         [](const Window *a, const Window *b) { return a->zkey > b->zkey; });
  return it != list.end() && *it == w ? it : list.end();
}

int64_t FloorCell(LONG v) {
  return v >= 0 ? v / ChildIndex::kCell : -((-static_cast<int64_t>(v) + ChildIndex::kCell - 1) / ChildIndex::kCell);
}

uint64_t CellKey(int64_t cx, int64_t cy) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(cx)) << 32) | static_cast<uint32_t>(cy);
}

void RemoveFromVector(std::vector<Window *> &v, Window *w) {
  auto it = std::find(v.begin(), v.end(), w);
  if (it == v.end()) return;
  *it = v.back();
  v.pop_back();
}

void UnindexLocked(Window *w) {
  if (!w->indexed || !w->parent || !w->parent->index) {
    w->indexed = false;
    return;
  }
  ChildIndex &ix = *w->parent->index;
  if (w->indexedLarge) {
    RemoveFromVector(ix.large, w);
  } else {
    const RECT &r = w->indexedRect;
    for (int64_t cy = FloorCell(r.top); cy <= FloorCell(r.bottom - 1); ++cy)
      for (int64_t cx = FloorCell(r.left); cx <= FloorCell(r.right - 1); ++cx) {
        auto it = ix.cells.find(CellKey(cx, cy));
        if (it == ix.cells.end()) continue;
        RemoveFromVector(it->second, w);
        if (it->second.empty()) ix.cells.erase(it);
      }
  }
  w->indexed = false;
}

void Unlink(Window *w) {
  UnindexLocked(w);
  std::vector<Window *> &list = w->parent ? w->parent->children : S().topLevel;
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

// Inserts a top-level window at the top of its band (topmost windows above
// the others).
void InsertTopLevelRaw(Window *w, bool atTop);
void InsertTopLevel(Window *w, bool atTop) {
  InsertTopLevelRaw(w, atTop);
  RenumberLocked(S().topLevel, nullptr);
}
void InsertTopLevelRaw(Window *w, bool atTop) {
  std::vector<Window *> &list = S().topLevel;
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

bool FitsLong(LONG_PTR v) { return static_cast<LONG_PTR>(static_cast<LONG>(v)) == v; }

// Puts a child at the top or the bottom of its parent's children.
void InsertChild(Window *w, bool atTop) {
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

// Puts a child right behind its sibling `after` (the bottom when `after` is
// not among its siblings).  The key comes from the gap between the two
// neighbours; only a gap used up costs a renumbering.
void InsertChildAfter(Window *w, Window *after) {
  Window *p = w->parent;
  std::vector<Window *> &list = p->children;
  auto it = after && after != w && after->parent == p ? PositionOf(list, after) : list.end();
  if (it == list.end()) {
    InsertChild(w, false);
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

}  // namespace

void ReindexLocked(Window *w) {
  UnindexLocked(w);
  if (!w->parent) return;
  const RECT &r = w->rect;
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

void ForChildrenInLocked(const Window *parent, const RECT &r, const std::function<bool(Window *)> &f) {
  if (!parent->index || r.right <= r.left || r.bottom <= r.top) return;
  static uint64_t s_mark = 0;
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
  for (Window *c : ix.large)
    if (meets(c)) found.push_back(c);
  for (Window *c : found)
    if (!f(c)) return;
}

bool InFrontOfLocked(const Window *a, const Window *b) { return a->zkey > b->zkey; }

std::mutex &WmMutex() {
  static std::mutex *m = new std::mutex;
  return *m;
}

namespace {

constexpr uintptr_t kFirstHandle = 0x00010004;

size_t HandleNumber(uintptr_t v) { return (v - kFirstHandle) / 4; }

}  // namespace

Window *FindWindowLocked(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v < kFirstHandle || (v - kFirstHandle) % 4 != 0) return nullptr;
  size_t n = HandleNumber(v);
  return n < S().byNumber.size() ? S().byNumber[n] : nullptr;
}

Window *FindWindowOrFailLocked(HWND h) {
  Window *w = FindWindowLocked(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

std::vector<Window *> &TopLevelLocked() { return S().topLevel; }

const std::vector<Window *> &SiblingsLocked(const Window *w) {
  return w->parent ? w->parent->children : S().topLevel;
}

bool IsVisibleLocked(const Window *w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

int VScrollWidthLocked(const Window *w) {
  if (!(w->style & WS_VSCROLL)) return 0;
  int bar = CurrentDisplayLocked().dpi >= 192 ? 26 : 13;  // SM_CXVSCROLL
  return std::max<LONG>(0, std::min<LONG>(bar, w->rect.right - w->rect.left));
}

RECT ClientRectOf(const Window *w) {
  RECT r = {0, 0, w->rect.right - w->rect.left - VScrollWidthLocked(w), w->rect.bottom - w->rect.top};
  if (r.right < 0) r.right = 0;
  if (r.bottom < 0) r.bottom = 0;
  return r;
}

RECT ClientScreenRectLocked(const Window *w) {
  POINT o = ClientOriginLocked(w);
  RECT c = ClientRectOf(w);
  OffsetRect(&c, o.x, o.y);
  return c;
}

POINT ClientOriginLocked(const Window *w) {
  POINT p = {0, 0};
  for (; w; w = w->parent) {
    p.x += w->rect.left;
    p.y += w->rect.top;
  }
  return p;
}

RECT ScreenRectLocked(const Window *w) {
  POINT o = ClientOriginLocked(w);
  RECT r = {o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return r;
}

uint64_t LayoutGenerationLocked() { return S().layoutGeneration; }
void BumpLayoutLocked() { ++S().layoutGeneration; }

// ---- procedure handles --------------------------------------------------------------

WNDPROC ResolveProcLocked(WNDPROC p) {
  uintptr_t v = reinterpret_cast<uintptr_t>(p);
  uintptr_t base = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<LONG>(kProcHandleBase)));
  if (v >= base) {
    size_t index = (v - base) / 4;
    if ((v - base) % 4 == 0 && index < S().procs.size()) return S().procs[index];
    return nullptr;
  }
  return p;
}

LONG ProcToLongLocked(WNDPROC p) {
  LONG_PTR v = reinterpret_cast<LONG_PTR>(p);
  if (FitsLong(v)) return static_cast<LONG>(v);
  auto it = S().procHandle.find(p);
  if (it != S().procHandle.end()) return it->second;
  LONG h = static_cast<LONG>(kProcHandleBase + 4u * static_cast<uint32_t>(S().procs.size()));
  S().procs.push_back(p);
  S().procHandle[p] = h;
  return h;
}

namespace {

// A 32-bit value given for GWL_WNDPROC: a procedure handle or an address.
bool LongToProcLocked(LONG v, WNDPROC *out) {
  if (static_cast<uint32_t>(v) >= kProcHandleBase) {
    size_t index = (static_cast<uint32_t>(v) - kProcHandleBase) / 4;
    if ((static_cast<uint32_t>(v) - kProcHandleBase) % 4 != 0 || index >= S().procs.size()) return false;
    *out = S().procs[index];
    return true;
  }
  *out = reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(v));
  return true;
}

}  // namespace

LRESULT CallWindowProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

// ---- freeing ----------------------------------------------------------------------------

namespace {

// Frees a window and everything below it, children first; no messages.
void FreeTreeLocked(Window *w) {
  while (!w->children.empty()) FreeTreeLocked(w->children.back());
  Unlink(w);
  for (Window *o : w->ownedWindows) o->owner = nullptr;
  w->ownedWindows.clear();
  if (w->owner) RemoveFromVector(w->owner->ownedWindows, w);
  w->owner = nullptr;
  RemoveTimersOfLocked(w->handle);
  if (w->queue) {
    if (w->listedDirty) w->queue->dirty.erase(w);
    w->listedDirty = false;
    if (w->queue->focus == w->handle) w->queue->focus = nullptr;
    if (w->queue->active == w->handle) w->queue->active = nullptr;
    if (w->queue->capture == w->handle) w->queue->capture = nullptr;
  }
  if (S().foreground == w->handle) S().foreground = nullptr;
  if (w->cls) --w->cls->windows;
  w->destroyed = true;
  size_t number = HandleNumber(reinterpret_cast<uintptr_t>(w->handle));
  if (number < S().byNumber.size()) S().byNumber[number] = nullptr;
  S().windows.erase(reinterpret_cast<uintptr_t>(w->handle));
}

}  // namespace

void FreeWindowsLocked(DWORD processId, bool all) {
  for (;;) {
    Window *victim = nullptr;
    for (Window *w : S().topLevel) {
      if (all || w->processId == processId) {
        victim = w;
        break;
      }
    }
    if (!victim) {
      // Child windows of this process inside windows of other processes.
      for (auto &entry : S().windows) {
        if (!all && entry.second->processId == processId) {
          victim = entry.second.get();
          break;
        }
      }
    }
    if (!victim) break;
    FreeTreeLocked(victim);
  }
  BumpLayoutLocked();
}

void FreeThreadWindowsLocked(DWORD threadId) {
  for (;;) {
    Window *victim = nullptr;
    for (auto &entry : S().windows) {
      Window *w = entry.second.get();
      if (w->threadId != threadId) continue;
      // The topmost window of that thread in its tree goes with its children.
      Window *top = w;
      while (top->parent && top->parent->threadId == threadId) top = top->parent;
      victim = top;
      break;
    }
    if (!victim) break;
    FreeTreeLocked(victim);
  }
  BumpLayoutLocked();
}

// ---- messages used here --------------------------------------------------------------------

namespace {

LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageInternal(hwnd, msg, wParam, lParam, nullptr);
}

void ActivateWindow(HWND hwnd);

// Sends to a window of this thread; queues for a window of another thread.
void Notify(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w) return;
    if (w->threadId != CurrentThreadId()) {
      SendNotifyLocked(w, msg, wParam, lParam);
      return;
    }
  }
  Send(hwnd, msg, wParam, lParam);
}

bool CanTakeActivationLocked(const Window *w, HWND leaving) {
  return w->handle != leaving && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED) && !w->destroying &&
         !(w->exStyle & WS_EX_NOACTIVATE);
}

// The window that takes over from the foreground window `leaving`: its nearest
// owner that is visible and enabled (as Win32 gives an owned popup's
// activation back to its owner), else the topmost other visible top-level window.
HWND NextToActivateLocked(HWND leaving) {
  Window *l = FindWindowLocked(leaving);
  for (Window *o = l ? l->owner : nullptr; o; o = o->owner)
    if (CanTakeActivationLocked(o, leaving)) return o->handle;
  for (Window *w : S().topLevel)
    if (CanTakeActivationLocked(w, leaving)) return w->handle;
  return nullptr;
}

struct Notice {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool dropFocus = false;  // the window loses its thread's focus as the notice is handled
};

void Deliver(const std::vector<Notice> &notices) {
  for (const Notice &n : notices) {
    if (!n.dropFocus) {
      Notify(n.hwnd, n.msg, n.wParam, n.lParam);
      continue;
    }
    {
      Lock lk(WmMutex());
      Window *w = FindWindowLocked(n.hwnd);
      if (!w) continue;
      if (w->threadId != CurrentThreadId()) {
        SendNotifyLocked(w, n.msg, n.wParam, n.lParam, true);
        continue;
      }
      if (w->queue && w->queue->focus == n.hwnd) w->queue->focus = nullptr;
    }
    Send(n.hwnd, n.msg, n.wParam, n.lParam);
  }
}

// Makes `hwnd` (null: none) the active window of one thread and lists what
// that thread's windows hear of it, in order: WM_ACTIVATE (WA_INACTIVE) to the
// window that was active, WM_ACTIVATE (WA_ACTIVE) to the new one, whose
// DefWindowProcW then takes the focus.  Desktop Win32 also sends
// WM_ACTIVATEAPP to every top-level window of a thread that becomes or stops
// being active; Windows CE does not support that message, and the device
// sends it not.  A thread that loses activation keeps no focus window: its
// focus window hears WM_KILLFOCUS (wParam null, as the new focus belongs to
// another thread).  lParam of WM_ACTIVATE is the other window only within the
// thread, else null.
void ChangeThreadActiveLocked(ThreadQueue *q, HWND hwnd, std::vector<Notice> *out) {
  HWND prev = FindWindowLocked(q->active) ? q->active : nullptr;
  q->active = hwnd;
  if (prev == hwnd) return;
  if (prev) out->push_back({prev, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd)});
  if (hwnd) {
    out->push_back({hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(prev)});
  } else if (HWND focus = FindWindowLocked(q->focus) ? q->focus : nullptr) {
    // The focus goes when its WM_KILLFOCUS is handled, so that the active
    // window's WM_ACTIVATE (WA_INACTIVE) still finds it with GetFocus.
    out->push_back({focus, WM_KILLFOCUS, 0, 0, true});
  }
}

// The thread of the foreground window (0 with none); a thread that owns it,
// or any thread while there is none, activates in the foreground.
DWORD ForegroundThreadLocked() {
  Window *f = FindWindowLocked(S().foreground);
  return f ? f->threadId : 0;
}

bool MayActivateInForegroundLocked() {
  DWORD t = ForegroundThreadLocked();
  return t == 0 || t == CurrentThreadId();
}

// After the foreground window `leaving` was hidden or is going: activates the
// window that takes over (NextToActivateLocked); with none left, the thread of
// the one leaving hears that it is no longer active.
void ActivateNext(HWND leaving) {
  HWND next = nullptr;
  std::vector<Notice> notices;
  {
    Lock lk(WmMutex());
    if (S().foreground != leaving) return;
    next = NextToActivateLocked(leaving);
    if (!next) {
      S().foreground = nullptr;
      Window *o = FindWindowLocked(leaving);
      if (!o || !o->queue) return;
      ChangeThreadActiveLocked(o->queue.get(), nullptr, &notices);
    }
  }
  if (next) ActivateWindow(next);
  else Deliver(notices);
}

// Brings a top-level window to the top and makes it the foreground window.
// When the foreground moves to another thread, the thread that had it stops
// being active first, then the window's thread makes it its active window
// (ChangeThreadActiveLocked); windows of other threads hear of it without the
// caller waiting for them.
void ActivateWindow(HWND hwnd) {
  std::vector<Notice> notices;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || w->parent || w->destroying) return;
    if (S().topLevel.empty() || S().topLevel.front() != w) {
      Unlink(w);
      InsertTopLevel(w, true);
      BumpLayoutLocked();
      if (IsVisibleLocked(w)) ExposeLocked(w, nullptr, true);
    }
    Window *o = FindWindowLocked(S().foreground);
    S().foreground = hwnd;
    ThreadQueue *from = o && o->queue && o->queue.get() != w->queue.get() ? o->queue.get() : nullptr;
    if (from) ChangeThreadActiveLocked(from, nullptr, &notices);
    if (w->queue) ChangeThreadActiveLocked(w->queue.get(), hwnd, &notices);
  }
  Deliver(notices);
}

// Activation inside a thread that is not in the foreground (SetActiveWindow,
// SetFocus): the window becomes the thread's active window, the foreground
// window and the z-order stay as they are.
void ActivateInThread(HWND hwnd) {
  std::vector<Notice> notices;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || w->parent || w->destroying || !w->queue) return;
    ChangeThreadActiveLocked(w->queue.get(), hwnd, &notices);
  }
  Deliver(notices);
}

// Sends WM_DESTROY to a window and then to each of its children, depth first.
void SendDestroyTree(HWND hwnd) {
  std::vector<HWND> children;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w || w->destroySent) return;
    w->destroySent = true;
    w->destroying = true;
  }
  Send(hwnd, WM_DESTROY);
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hwnd);
    if (!w) return;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) children.push_back((*it)->handle);
  }
  for (HWND c : children) SendDestroyTree(c);
}

}  // namespace

// SetWindowPos itself; also used by ShowWindow and DestroyWindow.
BOOL SetWindowPosImpl(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

}  // namespace cesim::wm

using namespace cesim;
using namespace cesim::wm;

extern "C" {

HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam) {
  HWND hwnd;
  CREATESTRUCTW cs;
  {
    Lock lk(WmMutex());
    DWORD pid = CurrentPid();
    std::shared_ptr<WindowClass> cls = FindClassLocked(lpClassName, hInstance, pid);
    if (!cls) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    Window *parent = nullptr;
    if (hWndParent) {
      parent = FindWindowOrFailLocked(hWndParent);
      if (!parent) return nullptr;
      if (parent->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if ((dwStyle & WS_CHILD) && !parent) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return nullptr;
    }
    Display d = CurrentDisplayLocked();
    bool child = (dwStyle & WS_CHILD) != 0;
    if (X == CW_USEDEFAULT) X = Y = 0;
    if (nWidth == CW_USEDEFAULT) {
      nWidth = child ? 0 : d.width;
      nHeight = child ? 0 : d.height;
    }
    if (nWidth < 0) nWidth = 0;
    if (nHeight < 0) nHeight = 0;

    auto w = std::make_unique<Window>();
    g_nextHandle += 4;
    w->handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(g_nextHandle));
    w->cls = cls;
    ++cls->windows;
    w->processId = pid;
    w->threadId = CurrentThreadId();
    w->queue = CurrentQueueLocked();
    w->style = dwStyle & ~WS_VISIBLE;
    w->exStyle = dwExStyle;
    w->instance = hInstance;
    w->proc = cls->proc;
    w->extra.assign(static_cast<size_t>(cls->cbWndExtra), 0);
    if (lpWindowName && !IS_INTRESOURCE(lpWindowName)) w->text = ToU16(lpWindowName);
    w->rect = {X, Y, X + nWidth, Y + nHeight};
    Window *raw = w.get();
    hwnd = w->handle;
    if (child) {
      raw->parent = parent;
      raw->id = reinterpret_cast<LONG_PTR>(hMenu);
      InsertChild(raw, true);
    } else {
      raw->owner = parent ? TopLevelAncestor(parent) : nullptr;
      if (raw->owner) raw->owner->ownedWindows.push_back(raw);
      InsertTopLevel(raw, true);
    }
    size_t number = HandleNumber(reinterpret_cast<uintptr_t>(hwnd));
    if (S().byNumber.size() <= number) S().byNumber.resize(number + 1, nullptr);
    S().byNumber[number] = raw;
    S().windows[reinterpret_cast<uintptr_t>(hwnd)] = std::move(w);
    BumpLayoutLocked();

    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cy = nHeight;
    cs.cx = nWidth;
    cs.y = Y;
    cs.x = X;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
  }
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (!IsWindow(hwnd)) return nullptr;
  RECT client = {0, 0, 0, 0};
  GetClientRect(hwnd, &client);
  Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
  Send(hwnd, WM_MOVE, 0, MAKELPARAM(cs.x, cs.y));
  if ((dwStyle & WS_VISIBLE) && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
  return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  std::vector<HWND> owned;
  bool visible;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    if (w->threadId != CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (w->destroying) return TRUE;
    for (Window *o : w->ownedWindows)
      if (!o->destroying) owned.push_back(o->handle);
    visible = IsVisibleLocked(w);
  }
  // The window disappears from the screen before anything else happens to it,
  // as a hidden window does (WM_WINDOWPOSCHANGING/CHANGED); when it was
  // active, the next window is activated and takes the focus.  Its owned
  // windows go next, while it is hidden and so can take no activation from
  // them, then the window hears of its own end.
  if (visible) SetWindowPosImpl(hWnd, nullptr, 0, 0, 0, 0,
                                SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  for (HWND o : owned) {
    if (!DestroyWindow(o)) {
      Lock lk(WmMutex());
      Window *ow = FindWindowLocked(o);
      if (ow && ow->owner) {
        RemoveFromVector(ow->owner->ownedWindows, ow);
        ow->owner = nullptr;
      }
    }
  }
  // A focus still inside goes to the parent (none for a top-level window).
  HWND newFocus = nullptr;
  bool moveFocus = false;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hWnd);
    if (!w || w->destroying) return TRUE;
    if (w->queue && w->queue->focus) {
      Window *f = FindWindowLocked(w->queue->focus);
      if (f && IsInSubtree(w, f)) {
        moveFocus = true;
        if (w->parent && !w->parent->destroying) newFocus = w->parent->handle;
      }
    }
  }
  if (moveFocus) SetFocus(newFocus);
  bool wasForeground = false;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hWnd);
    if (!w || w->destroying) return TRUE;
    std::vector<Window *> tree;
    CollectSubtree(w, &tree);
    for (Window *t : tree) t->destroying = true;
    for (Window *t : tree) {
      if (S().foreground == t->handle) {
        S().foreground = nullptr;
        wasForeground = true;
      }
      if (t->queue) {
        if (t->queue->focus == t->handle) t->queue->focus = nullptr;
        if (t->queue->capture == t->handle) t->queue->capture = nullptr;
        if (t->queue->active == t->handle) t->queue->active = nullptr;
      }
    }
    if (IsVisibleLocked(w)) {
      // Shown again while it heard of its hiding: it goes from the screen now.
      RECT r = ScreenRectLocked(w);
      w->style &= ~WS_VISIBLE;
      BumpLayoutLocked();
      InvalidateScreenAreaLocked(r, w->parent);
    }
  }
  SendDestroyTree(hWnd);
  // Children made while the tree heard of its end are told as well.
  for (;;) {
    HWND pending = nullptr;
    {
      Lock lk(WmMutex());
      Window *w = FindWindowLocked(hWnd);
      if (!w) break;
      std::vector<Window *> tree;
      CollectSubtree(w, &tree);
      for (Window *t : tree) {
        t->destroying = true;
        if (!t->destroySent) {
          pending = t->handle;
          break;
        }
      }
      if (!pending) {
        FreeTreeLocked(w);
        BumpLayoutLocked();
        break;
      }
    }
    SendDestroyTree(pending);
  }
  if (wasForeground) {
    // Still foreground (nothing else could be activated when it was hidden):
    // the topmost visible window takes over.
    HWND next = nullptr;
    {
      Lock lk(WmMutex());
      next = NextToActivateLocked(hWnd);
    }
    if (next) ActivateWindow(next);
  }
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  Lock lk(WmMutex());
  return FindWindowLocked(hWnd) != nullptr;
}

BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  Lock lk(WmMutex());
  Window *p = FindWindowLocked(hWndParent);
  Window *w = FindWindowLocked(hWnd);
  if (!p || !w) return FALSE;
  for (w = w->parent; w; w = w->parent)
    if (w == p) return TRUE;
  return FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return nullptr;
  if (w->parent) return w->parent->handle;
  return w->owner ? w->owner->handle : nullptr;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return nullptr;
  auto &sib = const_cast<std::vector<Window *> &>(SiblingsLocked(w));
  bool bottomFirst = w->parent != nullptr;  // see RenumberLocked
  switch (uCmd) {
    case GW_CHILD:
      return w->children.empty() ? nullptr : w->children.back()->handle;
    case GW_OWNER:
      return w->owner ? w->owner->handle : nullptr;
    case GW_HWNDFIRST:
      return (bottomFirst ? sib.back() : sib.front())->handle;
    case GW_HWNDLAST:
      return (bottomFirst ? sib.front() : sib.back())->handle;
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      auto it = PositionOf(sib, w);
      if (it == sib.end()) return nullptr;
      if ((uCmd == GW_HWNDNEXT) != bottomFirst) {
        ++it;
        return it == sib.end() ? nullptr : (*it)->handle;
      }
      return it == sib.begin() ? nullptr : (*(it - 1))->handle;
    }
    default:
      SetLastError(ERROR_INVALID_GW_COMMAND);
      return nullptr;
  }
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    Lock lk(WmMutex());
    for (Window *w : S().topLevel) list.push_back(w->handle);
  }
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!lpEnumFunc(h, lParam)) return FALSE;
  }
  return TRUE;
}

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam) {
  if (!lpEnumFunc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    Lock lk(WmMutex());
    Window *p = FindWindowOrFailLocked(hWndParent);
    if (!p) return FALSE;
    std::vector<Window *> tree;
    CollectSubtree(p, &tree);
    for (size_t i = 1; i < tree.size(); ++i) list.push_back(tree[i]->handle);
  }
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!lpEnumFunc(h, lParam)) return FALSE;
  }
  return TRUE;
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  Lock lk(WmMutex());
  std::u16string cls, title;
  bool byAtom = lpClassName && IS_INTRESOURCE(lpClassName);
  if (lpClassName && !byAtom) cls = ToU16(lpClassName);
  if (lpWindowName) title = ToU16(lpWindowName);
  for (Window *w : S().topLevel) {
    if (w->destroying) continue;
    if (lpClassName) {
      if (byAtom ? w->cls->atom != static_cast<ATOM>(reinterpret_cast<uintptr_t>(lpClassName))
                 : !EqualsNoCase(w->cls->name, cls))
        continue;
    }
    if (lpWindowName && !EqualsNoCase(w->text, title)) continue;
    return w->handle;
  }
  return nullptr;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  if (lpdwProcessId) *lpdwProcessId = w->processId;
  return w->threadId;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  if (!w->parent) return 0;
  return static_cast<int>(w->id);
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hDlg);
  if (!w) return nullptr;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    if (static_cast<int>((*it)->id) == nIDDlgItem) return (*it)->handle;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// ---- window longs ---------------------------------------------------------------------------

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle : w->owner ? w->owner->handle : nullptr);
    case GWL_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_USERDATA:
      return w->userData;
    default:
      break;
  }
  if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v;
  memcpy(&v, w->extra.data() + nIndex, sizeof v);
  return v;
}

namespace {

// The common part of the setters; `bits32` for the 32-bit call.
LONG_PTR SetLong(HWND hWnd, int nIndex, LONG_PTR value, bool bits32) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWL_WNDPROC: {
      if (w->processId != CurrentPid()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      WNDPROC p;
      if (bits32) {
        if (!LongToProcLocked(static_cast<LONG>(value), &p)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        old = ProcToLongLocked(w->proc);
      } else {
        p = ResolveProcLocked(reinterpret_cast<WNDPROC>(value));
        old = reinterpret_cast<LONG_PTR>(w->proc);
      }
      w->proc = p;
      return old;
    }
    case GWL_ID:
      if (bits32 && !FitsLong(w->id)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE: {
      old = static_cast<LONG>(w->style);
      DWORD newStyle = static_cast<DWORD>(value);
      if ((newStyle ^ w->style) & (WS_VISIBLE | WS_VSCROLL)) BumpLayoutLocked();
      w->style = newStyle;
      return old;
    }
    case GWL_EXSTYLE:
      old = static_cast<LONG>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    case GWL_USERDATA:
      if (bits32 && !FitsLong(w->userData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = w->userData;
      w->userData = value;
      return old;
    case GWL_HINSTANCE:
    case GWL_HWNDPARENT:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    default:
      break;
  }
  size_t width = bits32 ? sizeof(LONG) : sizeof(LONG_PTR);
  if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex) + width > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (bits32) {
    LONG o;
    memcpy(&o, w->extra.data() + nIndex, sizeof o);
    LONG n = static_cast<LONG>(value);
    memcpy(w->extra.data() + nIndex, &n, sizeof n);
    return o;
  }
  memcpy(&old, w->extra.data() + nIndex, sizeof old);
  memcpy(w->extra.data() + nIndex, &value, sizeof value);
  return old;
}

}  // namespace

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  return SetLong(hWnd, nIndex, dwNewLong, false);
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetLong(hWnd, nIndex, dwNewLong, true));
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWL_WNDPROC:
      return ProcToLongLocked(w->proc);
    case GWL_USERDATA:
    case GWL_ID: {
      LONG_PTR v = nIndex == GWL_ID ? w->id : w->userData;
      if (!FitsLong(v)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      return static_cast<LONG>(v);
    }
    case GWL_STYLE:
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWL_HINSTANCE:
    case GWL_HWNDPARENT:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
    default:
      break;
  }
  if (nIndex < 0 || nIndex % 4 != 0 || static_cast<size_t>(nIndex) + sizeof(LONG) > w->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG v;
  memcpy(&v, w->extra.data() + nIndex, sizeof v);
  return v;
}

// ---- text ----------------------------------------------------------------------------------

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  lpString[0] = 0;
  bool ownProcess;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return 0;
    ownProcess = w->processId == CurrentPid();
    if (!ownProcess) {
      size_t n = std::min(w->text.size(), static_cast<size_t>(nMaxCount - 1));
      memcpy(lpString, w->text.data(), n * sizeof(WCHAR));
      lpString[n] = 0;
      return static_cast<int>(n);
    }
  }
  return static_cast<int>(Send(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return 0;
    if (w->processId != CurrentPid()) return static_cast<int>(w->text.size());
  }
  return static_cast<int>(Send(hWnd, WM_GETTEXTLENGTH));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  {
    Lock lk(WmMutex());
    if (!FindWindowOrFailLocked(hWnd)) return FALSE;
  }
  return Send(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

// ---- position ----------------------------------------------------------------------------------

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = ScreenRectLocked(w);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpRect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpRect = ClientRectOf(w);
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT o = ClientOriginLocked(w);
  lpPoint->x += o.x;
  lpPoint->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return FALSE;
  if (!lpPoint) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  POINT o = ClientOriginLocked(w);
  lpPoint->x -= o.x;
  lpPoint->y -= o.y;
  return TRUE;
}

int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  Lock lk(WmMutex());
  POINT from = {0, 0}, to = {0, 0};
  if (hWndFrom) {
    Window *w = FindWindowOrFailLocked(hWndFrom);
    if (!w) return 0;
    from = ClientOriginLocked(w);
  }
  if (hWndTo) {
    Window *w = FindWindowOrFailLocked(hWndTo);
    if (!w) return 0;
    to = ClientOriginLocked(w);
  }
  LONG dx = from.x - to.x, dy = from.y - to.y;
  if (lpPoints) {
    for (UINT i = 0; i < cPoints; ++i) {
      lpPoints[i].x += dx;
      lpPoints[i].y += dy;
    }
  }
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

}  // extern "C"

namespace cesim::wm {

// The deepest visible, enabled window under a screen point, or null.  Below
// the top level, the children under the point are found by place.
Window *WindowAtLocked(POINT pt, bool skipDisabled) {
  Display d = CurrentDisplayLocked();
  if (pt.x < 0 || pt.y < 0 || pt.x >= d.width || pt.y >= d.height) return nullptr;
  Window *hit = nullptr;
  for (Window *w : S().topLevel) {
    if (!(w->style & WS_VISIBLE) || w->destroying) continue;
    RECT r = ScreenRectLocked(w);
    if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) {
      hit = w;
      break;
    }
  }
  Window *found = nullptr;
  while (hit) {
    if (skipDisabled && (hit->style & WS_DISABLED)) break;
    found = hit;
    // Children lie in the client area: over a scroll bar the window itself is hit.
    RECT client = ClientScreenRectLocked(hit);
    if (!PtInRect(&client, pt)) break;
    POINT o = ClientOriginLocked(hit);
    RECT at = {pt.x - o.x, pt.y - o.y, pt.x - o.x + 1, pt.y - o.y + 1};
    Window *top = nullptr;
    ForChildrenInLocked(hit, at, [&top](Window *c) {
      if ((c->style & WS_VISIBLE) && !c->destroying && (!top || InFrontOfLocked(c, top))) top = c;
      return true;
    });
    hit = top;
  }
  return found;
}

}  // namespace cesim::wm

extern "C" {

HWND WINAPI WindowFromPoint(POINT Point) {
  Lock lk(WmMutex());
  Window *w = WindowAtLocked(Point, false);
  return w ? w->handle : nullptr;
}

HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  Lock lk(WmMutex());
  Window *p = FindWindowOrFailLocked(hWndParent);
  if (!p) return nullptr;
  // Outside the window: none; on its scroll bar or where no child is: the window.
  RECT whole = {0, 0, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top};
  if (!PtInRect(&whole, Point)) return nullptr;
  RECT c = ClientRectOf(p);
  if (!PtInRect(&c, Point)) return hWndParent;
  // The topmost child there, shown or hidden.
  Window *top = nullptr;
  RECT at = {Point.x, Point.y, Point.x + 1, Point.y + 1};
  ForChildrenInLocked(p, at, [&top](Window *c) {
    if (!top || InFrontOfLocked(c, top)) top = c;
    return true;
  });
  return top ? top->handle : hWndParent;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  return SetWindowPosImpl(hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags);
}

}  // extern "C"

namespace cesim::wm {

BOOL SetWindowPosImpl(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  WINDOWPOS wp;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    if (!(uFlags & SWP_NOZORDER) && hWndInsertAfter != HWND_TOP && hWndInsertAfter != HWND_BOTTOM &&
        hWndInsertAfter != HWND_TOPMOST && hWndInsertAfter != HWND_NOTOPMOST) {
      Window *after = FindWindowOrFailLocked(hWndInsertAfter);
      if (!after) return FALSE;
      if (&SiblingsLocked(after) != &SiblingsLocked(w)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    // WM_WINDOWPOSCHANGING carries the caller's values, also those that
    // SWP_NOMOVE and SWP_NOSIZE tell to ignore.
    wp.hwnd = hWnd;
    wp.hwndInsertAfter = hWndInsertAfter;
    wp.x = X;
    wp.y = Y;
    wp.cx = cx < 0 ? 0 : cx;
    wp.cy = cy < 0 ? 0 : cy;
    wp.flags = uFlags;
  }
  Send(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool activate = false, hiddenForeground = false;
  std::vector<HWND> eraseNow;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    UINT flags = wp.flags;
    bool visible = IsVisibleLocked(w);
    RECT oldScreen = ScreenRectLocked(w);
    RECT newRect = w->rect;
    if (!(flags & SWP_NOMOVE)) OffsetRect(&newRect, wp.x - w->rect.left, wp.y - w->rect.top);
    if (!(flags & SWP_NOSIZE)) {
      newRect.right = newRect.left + std::max(wp.cx, 0);
      newRect.bottom = newRect.top + std::max(wp.cy, 0);
    }
    bool moved = newRect.left != w->rect.left || newRect.top != w->rect.top;
    bool sized = (newRect.right - newRect.left) != (w->rect.right - w->rect.left) ||
                 (newRect.bottom - newRect.top) != (w->rect.bottom - w->rect.top);
    bool reordered = !(flags & SWP_NOZORDER);
    bool shown = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
    bool hidden = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
    if (!moved) flags |= SWP_NOMOVE;
    if (!sized) flags |= SWP_NOSIZE;
    if ((flags & SWP_SHOWWINDOW) && !(flags & SWP_NOACTIVATE) && !w->parent) activate = true;
    if (!moved && !sized && !reordered && !shown && !hidden) {
      // Nothing changes: no WM_WINDOWPOSCHANGED.
      lk.unlock();
      if (activate) ActivateWindow(hWnd);
      return TRUE;
    }
    // A window only moved keeps what it showed: those pixels go with it, and
    // only what it did not show before needs painting (SWP_NOCOPYBITS: all).
    // A window with children is repainted whole.
    bool copyBits = moved && !sized && !reordered && !shown && !hidden && visible && w->children.empty() &&
                    !(flags & (SWP_NOCOPYBITS | SWP_NOREDRAW));
    gdi::Rects valid;
    POINT oldOrigin = ClientOriginLocked(w);
    if (copyBits) {
      valid = gdi::VisibleRegionLocked(w);
      for (RECT u : w->update) {
        OffsetRect(&u, oldOrigin.x, oldOrigin.y);
        gdi::SubtractRect(&valid, u);
      }
    }
    if (moved || sized) {
      w->rect = newRect;
      ReindexLocked(w);
    }
    if (reordered) {
      HWND after = wp.hwndInsertAfter;
      if (!w->parent) {
        if (after == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (after == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      }
      Unlink(w);
      if (!w->parent) {
        if (after == HWND_BOTTOM) {
          InsertTopLevel(w, false);
        } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
          InsertTopLevel(w, true);
        } else {
          std::vector<Window *> &list = S().topLevel;
          Window *a = FindWindowLocked(after);
          auto it = a && a != w && !a->parent ? PositionOf(list, a) : list.end();
          if (it != list.end()) ++it;
          list.insert(it, w);
          RenumberLocked(list, nullptr);
        }
      } else if (after == HWND_BOTTOM) {
        InsertChild(w, false);
      } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        InsertChild(w, true);
      } else {
        InsertChildAfter(w, FindWindowLocked(after));
      }
    }
    if (shown) w->style |= WS_VISIBLE;
    if (hidden) {
      w->style &= ~WS_VISIBLE;
      // A hidden window has nothing to paint.
      std::vector<Window *> gone;
      if (w->queue)
        for (Window *d : w->queue->dirty)
          if (IsInSubtree(w, d)) gone.push_back(d);
      for (Window *d : gone) ClearUpdateLocked(d);
      hiddenForeground = S().foreground == hWnd;
    }
    BumpLayoutLocked();
    if (!(flags & SWP_NOREDRAW)) {
      // What the window uncovers is invalidated in the windows below it; what
      // a hidden or resized window uncovers is erased at once, what a moved
      // one uncovers at the next paint.
      std::vector<HWND> uncovered;
      if (copyBits) {
        POINT o = ClientOriginLocked(w);
        int dx = o.x - oldOrigin.x, dy = o.y - oldOrigin.y;
        gdi::OffsetRegion(&valid, dx, dy);
        gdi::Rects now = gdi::VisibleRegionLocked(w);
        gdi::Rects kept = gdi::IntersectRegions(valid, now);
        MovePixelsLocked(kept, dx, dy);
        InvalidateScreenAreaLocked(oldScreen, w->parent, &uncovered, w);
        gdi::Rects rest = gdi::SubtractRegions(now, kept);
        for (RECT r : rest) {
          OffsetRect(&r, -o.x, -o.y);
          ExposeLocked(w, &r, true);
        }
        PaintNonClientLocked(w);
      } else if (visible && (moved || sized || hidden || reordered)) {
        InvalidateScreenAreaLocked(oldScreen, w->parent, &uncovered);
      }
      if (hidden || sized) eraseNow.insert(eraseNow.end(), uncovered.begin(), uncovered.end());
      if (!copyBits && IsVisibleLocked(w) && (shown || moved || sized || reordered)) {
        std::vector<Window *> tree;
        CollectSubtree(w, &tree);
        for (Window *t : tree) {
          if (!IsVisibleLocked(t)) continue;
          ExposeLocked(t, nullptr, true);
          PaintNonClientLocked(t);
          // A shown or resized window has its background erased at once.
          if (shown || sized) eraseNow.push_back(t->handle);
        }
      }
    }
    wp.flags = flags;
    wp.x = w->rect.left;
    wp.y = w->rect.top;
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  if (activate) ActivateWindow(hWnd);
  std::sort(eraseNow.begin(), eraseNow.end());
  eraseNow.erase(std::unique(eraseNow.begin(), eraseNow.end()), eraseNow.end());
  for (HWND h : eraseNow) EraseBackgroundNow(h);
  Send(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if (hiddenForeground) ActivateNext(hWnd);
  return TRUE;
}

}  // namespace cesim::wm

extern "C" {

BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL WINAPI BringWindowToTop(HWND hWnd) {
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  bool show = !(nCmdShow == SW_HIDE || nCmdShow == SW_MINIMIZE);
  bool wasVisible, child, noActivate;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = w->parent != nullptr;
    noActivate = child || nCmdShow == SW_SHOWNA || nCmdShow == SW_SHOWNOACTIVATE ||
                 (w->exStyle & WS_EX_NOACTIVATE);
  }
  if (show != wasVisible) {
    // WM_SHOWWINDOW, then the change as SetWindowPos makes it (with
    // WM_WINDOWPOSCHANGING/CHANGED, and activation of a shown top-level window).
    Send(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    UINT flags = SWP_NOMOVE | SWP_NOSIZE;
    if (show) flags |= SWP_SHOWWINDOW | (noActivate ? SWP_NOACTIVATE | SWP_NOZORDER : 0);
    else flags |= SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER;
    SetWindowPosImpl(hWnd, HWND_TOP, 0, 0, 0, 0, flags);
    if (!show) {
      // A focus inside the hidden window goes to its parent (WM_KILLFOCUS,
      // the parent's WM_SETFOCUS), as when it is destroyed; a top-level
      // window keeps none.
      bool toParent = false;
      HWND parent = nullptr;
      {
        Lock lk(WmMutex());
        Window *w = FindWindowLocked(hWnd);
        if (w && w->queue && w->queue->focus && w->threadId == CurrentThreadId()) {
          Window *f = FindWindowLocked(w->queue->focus);
          if (f && IsInSubtree(w, f)) {
            if (w->parent && !w->parent->destroying) {
              toParent = true;
              parent = w->parent->handle;
            } else {
              w->queue->focus = nullptr;
            }
          }
        } else if (w && w->queue && w->queue->focus) {
          Window *f = FindWindowLocked(w->queue->focus);
          if (f && IsInSubtree(w, f)) w->queue->focus = nullptr;
        }
      }
      if (toParent) SetFocus(parent);
    }
    return wasVisible ? TRUE : FALSE;
  }
  // Already so: a shown top-level window is still brought forward and activated.
  if (show && !noActivate) ActivateWindow(hWnd);
  return wasVisible ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(hWnd);
  return w && IsVisibleLocked(w) ? TRUE : FALSE;
}

BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !bEnable) return wasDisabled;
    if (bEnable) w->style &= ~WS_DISABLED; else w->style |= WS_DISABLED;
  }
  Send(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
  Lock lk(WmMutex());
  Window *w = FindWindowLocked(hWnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND WINAPI SetFocus(HWND hWnd) {
  HWND old;
  // The focus window's top-level window becomes the thread's active window
  // first: in the foreground when the thread has it, else inside the thread.
  HWND activate = nullptr;
  bool foreground = false;
  if (hWnd) {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hWnd);
    if (w && w->threadId == CurrentThreadId() && !w->destroying) {
      Window *top = w;
      while (top->parent) top = top->parent;
      std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
      if (top->threadId == CurrentThreadId() && !top->destroying && top->handle != q->active) {
        activate = top->handle;
        foreground = MayActivateInForegroundLocked();
      }
    }
  }
  if (activate) {
    if (foreground) ActivateWindow(activate);
    else ActivateInThread(activate);
  }
  {
    Lock lk(WmMutex());
    std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
    if (hWnd) {
      Window *w = FindWindowOrFailLocked(hWnd);
      if (!w) return nullptr;
      if (w->threadId != CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      if (w->destroying) return nullptr;
    }
    old = q->focus;
    if (old == hWnd) return old;
    q->focus = hWnd;
    if (!FindWindowLocked(old)) old = nullptr;
  }
  if (old) Send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  if (hWnd && IsWindow(hWnd)) Send(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND WINAPI GetFocus(void) {
  Lock lk(WmMutex());
  HWND f = CurrentQueueLocked()->focus;
  return FindWindowLocked(f) ? f : nullptr;
}

HWND WINAPI GetForegroundWindow(void) {
  Lock lk(WmMutex());
  return FindWindowLocked(S().foreground) ? S().foreground : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND hWnd) {
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return FALSE;
    while (w->parent) w = w->parent;
    hWnd = w->handle;
  }
  ActivateWindow(hWnd);
  return TRUE;
}

HWND WINAPI GetActiveWindow(void) {
  Lock lk(WmMutex());
  HWND a = CurrentQueueLocked()->active;
  return FindWindowLocked(a) ? a : nullptr;
}

HWND WINAPI SetActiveWindow(HWND hWnd) {
  HWND old = GetActiveWindow();
  bool foreground;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowOrFailLocked(hWnd);
    if (!w) return nullptr;
    if (w->parent) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // A thread in the background activates only among its own windows.
    foreground = w->threadId != CurrentThreadId() || MayActivateInForegroundLocked();
  }
  if (foreground) ActivateWindow(hWnd);
  else ActivateInThread(hWnd);
  return old;
}

HWND WINAPI SetCapture(HWND hWnd) {
  Lock lk(WmMutex());
  std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
  HWND old = FindWindowLocked(q->capture) ? q->capture : nullptr;
  Window *w = FindWindowOrFailLocked(hWnd);
  if (!w) return nullptr;
  q->capture = hWnd;
  return old;
}

BOOL WINAPI ReleaseCapture(void) {
  Lock lk(WmMutex());
  CurrentQueueLocked()->capture = nullptr;
  return TRUE;
}

HWND WINAPI GetCapture(void) {
  Lock lk(WmMutex());
  HWND c = CurrentQueueLocked()->capture;
  return FindWindowLocked(c) ? c : nullptr;
}

}  // extern "C"
