// What the window files of the window manager share.  The rest of coredll
// sees windows through wm.h; this header is for the files that keep them:
//
//   table.cpp       the window table (handles, lookup), the sibling lists,
//                   visibility, the layout generation, tree walks
//   lifecycle.cpp   CreateWindowExW, DestroyWindow, freeing without messages
//   zorder.cpp      the order of siblings: keys, taking a window out of its
//                   list and putting it back at the top, bottom or behind one
//   childindex.cpp  the grid that finds a parent's children by place
//   relations.cpp   parent, owner, GetWindow, enumeration, FindWindowW,
//                   dialog ids
//   longs.cpp       window procedures' handles, Get/SetWindowLong(Ptr)W
//   text.cpp        the window text calls
//   geometry.cpp    rectangles and coordinates, the window under a point
//   position.cpp    SetWindowPos (MoveWindow, BringWindowToTop) and the
//                   repaint that follows a change
//   show.cpp        ShowWindow, EnableWindow
//   activation.cpp  the foreground, active, focus and capture windows, and
//                   the notices that tell windows of activation
//
// The locking rule of wm.h holds here too: functions whose name ends in
// "Locked" expect WmMutex() held; the others take it themselves and call
// window procedures with it released.  Where a change must tell windows of
// itself, the notices are built under the lock and delivered after it
// (Notice, Deliver).
#pragma once

#include "wm/wm.h"

#include <map>

namespace cesim::wm {

// ---- the window table (table.cpp) ---------------------------------------------------------

struct WindowTable {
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
WindowTable &TableLocked();

// Window handles are kFirstHandle and up in steps of 4.
constexpr uintptr_t kFirstHandle = 0x00010004;
inline size_t HandleNumber(uintptr_t v) { return (v - kFirstHandle) / 4; }

inline DWORD CurrentPid() {
  Process *p = CurrentProcess();
  return p ? p->id : 0;
}

// Tree walks and list helpers (mutex held).
void RemoveFromVector(std::vector<Window *> &v, Window *w);  // order not kept
Window *TopLevelAncestor(Window *w);
bool IsInSubtree(const Window *root, const Window *w);
// The window and everything below it, parents before children, each
// parent's children from the topmost down.
void CollectSubtree(Window *w, std::vector<Window *> *out);

// A window procedure call (see SendMessageInternal).
inline LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
  return SendMessageInternal(hwnd, msg, wParam, lParam, nullptr);
}

// ---- z-order (zorder.cpp) ----------------------------------------------------------------
// The top-level list runs from the topmost window down; a parent's children
// are kept the other way round, bottommost first, so that a child made on top
// (as every new window is) is appended, not inserted in front of thousands.
// Each window's zkey follows its list's order.

// Gives every window of a sibling list its key anew (parent null for the
// top-level list).
void RenumberLocked(std::vector<Window *> &list, Window *parent);
// Where a window stands in its sibling list: end() when it is not there
// (mutex held).
std::vector<Window *>::iterator PositionOf(std::vector<Window *> &list, const Window *w);
// Takes a window out of its sibling list (and out of its parent's grid).
void UnlinkLocked(Window *w);
// Puts a top-level window at the top (or bottom) of its band: topmost
// windows (WS_EX_TOPMOST) above the others.
void InsertTopLevelLocked(Window *w, bool atTop);
// Puts a top-level window right behind `after` (the bottom when `after` is
// not a top-level window).
void InsertTopLevelAfterLocked(Window *w, Window *after);
// Puts a child at the top or the bottom of its parent's children.
void InsertChildLocked(Window *w, bool atTop);
// Puts a child right behind its sibling `after` (the bottom when `after` is
// not among its siblings).
void InsertChildAfterLocked(Window *w, Window *after);

// ---- the children's grid (childindex.cpp) ------------------------------------------------
void UnindexLocked(Window *w);

// ---- life cycle (lifecycle.cpp) ----------------------------------------------------------
// Frees a window and everything below it, children first; no messages.
void FreeTreeLocked(Window *w);

// ---- position (position.cpp) -------------------------------------------------------------
// SetWindowPos itself; also used by ShowWindow and DestroyWindow.
BOOL SetWindowPosImpl(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);

// ---- activation and focus (activation.cpp) -----------------------------------------------

// A message for a window that a change of activation or focus owes it: made
// under the lock, delivered after it is released.
struct Notice {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool dropFocus = false;  // the window loses its thread's focus as the notice is handled
};
// Delivers notices in order: sent to windows of this thread, queued without
// waiting for windows of other threads.
void Deliver(const std::vector<Notice> &notices);

// Brings a top-level window to the top and makes it the foreground window.
void ActivateWindow(HWND hwnd);
// After the foreground window `leaving` was hidden or is going: activates the
// window that takes over.
void ActivateNext(HWND leaving);
// Makes a top-level window its thread's active window without taking the
// foreground.
void ActivateInThread(HWND hwnd);
// The window that takes over from the foreground window `leaving` (null: none).
HWND NextToActivateLocked(HWND leaving);
// Whether the calling thread may activate in the foreground.
bool MayActivateInForegroundLocked();

// A window that goes stops being its thread's focus, active and capture
// window (nothing is told).
void ForgetInQueueLocked(Window *w);

// Why a window gives up a focus it holds (RevertFocusFrom).
enum class FocusLoss { kHidden, kDestroyed };
// A window hidden or being destroyed while the focus is on it or inside it
// hands the focus to its parent (WM_KILLFOCUS with the parent, then the
// parent's WM_SETFOCUS).  See activation.cpp for a window without a parent
// to take it.
void RevertFocusFrom(HWND hwnd, FocusLoss why);

}  // namespace cesim::wm
