// Windows made and destroyed: CreateWindowExW, DestroyWindow, and the
// freeing of windows without messages when their thread or process ends.
#include "wm/window_internal.h"

namespace cesim::wm {

namespace {

// Window handles count up for the whole life of the host process, so a handle
// is never given out twice, not even by a later boot.  They fit in 32 bits.
uint32_t g_nextHandle = 0x00010000;

}  // namespace

// Frees a window and everything below it, children first; no messages.
void FreeTreeLocked(Window *w) {
  while (!w->children.empty()) FreeTreeLocked(w->children.back());
  UnlinkLocked(w);
  for (Window *o : w->ownedWindows) o->owner = nullptr;
  w->ownedWindows.clear();
  if (w->owner) RemoveFromVector(w->owner->ownedWindows, w);
  w->owner = nullptr;
  RemoveTimersOfLocked(w->handle);
  if (w->queue) {
    if (w->listedDirty) w->queue->dirty.erase(w);
    w->listedDirty = false;
  }
  ForgetInQueueLocked(w);
  if (TableLocked().foreground == w->handle) TableLocked().foreground = nullptr;
  if (w->cls) --w->cls->windows;
  w->destroyed = true;
  size_t number = HandleNumber(reinterpret_cast<uintptr_t>(w->handle));
  if (number < TableLocked().byNumber.size()) TableLocked().byNumber[number] = nullptr;
  TableLocked().windows.erase(reinterpret_cast<uintptr_t>(w->handle));
}

void FreeWindowsLocked(DWORD processId, bool all) {
  for (;;) {
    Window *victim = nullptr;
    for (Window *w : TableLocked().topLevel) {
      if (all || w->processId == processId) {
        victim = w;
        break;
      }
    }
    if (!victim) {
      // Child windows of this process inside windows of other processes.
      for (auto &entry : TableLocked().windows) {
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
    for (auto &entry : TableLocked().windows) {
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

namespace {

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
      InsertChildLocked(raw, true);
    } else {
      raw->owner = parent ? TopLevelAncestor(parent) : nullptr;
      if (raw->owner) raw->owner->ownedWindows.push_back(raw);
      InsertTopLevelLocked(raw, true);
    }
    size_t number = HandleNumber(reinterpret_cast<uintptr_t>(hwnd));
    if (TableLocked().byNumber.size() <= number) TableLocked().byNumber.resize(number + 1, nullptr);
    TableLocked().byNumber[number] = raw;
    TableLocked().windows[reinterpret_cast<uintptr_t>(hwnd)] = std::move(w);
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
  bool visible, child;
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
    child = (w->style & WS_CHILD) != 0;
  }
  // The window disappears from the screen before anything else happens to it,
  // as a hidden window does (WM_WINDOWPOSCHANGING/CHANGED); when it was
  // active, the next window is activated and takes the focus.  Its owned
  // windows go next, while it is hidden and so can take no activation from
  // them, then the window hears of its own end.
  // A child hears WM_SHOWWINDOW (FALSE) first, as ShowWindow would send it
  // (desktop Win32, observed under Wine: tests/cesim/wm/windowposprobe.cpp).
  if (visible && child) Send(hWnd, WM_SHOWWINDOW, FALSE, 0);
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
  RevertFocusFrom(hWnd, FocusLoss::kDestroyed);
  bool wasForeground = false;
  {
    Lock lk(WmMutex());
    Window *w = FindWindowLocked(hWnd);
    if (!w || w->destroying) return TRUE;
    std::vector<Window *> tree;
    CollectSubtree(w, &tree);
    for (Window *t : tree) t->destroying = true;
    for (Window *t : tree) {
      if (TableLocked().foreground == t->handle) {
        TableLocked().foreground = nullptr;
        wasForeground = true;
      }
      ForgetInQueueLocked(t);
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

}  // extern "C"
