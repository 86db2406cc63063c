// How windows relate: parent and owner, siblings (GetWindow), enumeration,
// finding a window by class and title or by dialog id.
#include "wm/window_internal.h"

using namespace cesim;
using namespace cesim::wm;

extern "C" {

// The climb starts at the parent, so a window is not its own child, while descendants at any depth
// count. Owners are not followed.
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd) {
  Lock lk(WmMutex());
  Window *p = FindWindowLocked(hWndParent);
  Window *w = FindWindowLocked(hWnd);
  if (!p || !w) return FALSE;
  for (w = w->parent; w; w = w->parent)
    if (w == p) return TRUE;
  return FALSE;
}

// The parent wins over the owner; a window with neither gives null without an error being set
// here.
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
  // Children are stored bottom first, top-level windows top first, so "first" and "next" swap ends
  // between the two.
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
      // Next means one lower in z-order. For children stored as A, B, C (C on top), GW_HWNDNEXT
      // from B steps back to A; for top-level windows in that order it steps forward to C.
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
  // Handles are copied so that the callback runs without the mutex and may create or destroy
  // windows; those created meanwhile are not visited.
  std::vector<HWND> list;
  {
    Lock lk(WmMutex());
    for (Window *w : TableLocked().topLevel) list.push_back(w->handle);
  }
  for (HWND h : list) {
    // An earlier callback may have destroyed this window.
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
    // Entry 0 is the parent itself; the rest are its descendants at all depths, not just direct
    // children.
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
  // An atom arrives as a small integer in the pointer, so it must not be read as a string.
  bool byAtom = lpClassName && IS_INTRESOURCE(lpClassName);
  if (lpClassName && !byAtom) cls = ToU16(lpClassName);
  if (lpWindowName) title = ToU16(lpWindowName);
  // The list runs from the top of the z-order, so the frontmost match is returned. A null class or
  // title matches every window.
  for (Window *w : TableLocked().topLevel) {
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
  // A top-level window answers 0 with no error set, which looks the same as a child whose id is 0.
  if (!w->parent) return 0;
  return static_cast<int>(w->id);
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Lock lk(WmMutex());
  Window *w = FindWindowOrFailLocked(hDlg);
  if (!w) return nullptr;
  // Walks direct children from the top of the z-order down, so when two share an id the upper one
  // is found.
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
    if (static_cast<int>((*it)->id) == nIDDlgItem) return (*it)->handle;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

}  // extern "C"
