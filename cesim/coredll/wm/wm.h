// Internal state of the window manager (the user-interface half of coredll).
//
// All window-manager and GDI state is guarded by one mutex, WmMutex().  Window
// procedures, timer procedures and enumeration callbacks are always called
// with the mutex released; functions whose name ends in "Locked" expect the
// caller to hold it.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal/core.h"

#undef min
#undef max

namespace cesim::gdi {
struct Surface;
}

namespace cesim::wm {

std::mutex &WmMutex();
using Lock = std::unique_lock<std::mutex>;

struct ThreadQueue;

struct WindowClass {
  ATOM atom = 0;
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  DWORD processId = 0;     // 0 for a system class
  bool system = false;
  int windows = 0;         // windows of this class that exist
  bool registered = true;  // false once unregistered
};

struct Window;

// Where a parent's children lie: a grid of cells over the parent's client
// coordinates, so that the children near a point or rectangle are found
// without walking all of them.  Children with an empty rectangle are not in
// it; children spanning very many cells are kept in one short list.
struct ChildIndex {
  static constexpr int kCell = 64;
  static constexpr long kMaxCells = 64;
  std::unordered_map<uint64_t, std::vector<Window *>> cells;
  std::vector<Window *> large;
};

// The standard vertical scroll bar of a window (shown while WS_VSCROLL is set).
struct ScrollBar {
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  int trackPos = 0;
  bool tracking = false;   // the thumb is being dragged: drawn at trackPos
  UINT disabled = 0;       // ESB_DISABLE_* bits
  int pushed = 0;          // the arrow drawn pushed: 0 none, 1 the up arrow, 2 the down arrow
};

struct Window {
  // What every call on a window reads, together in the first 128 bytes: a
  // pass over thousands of windows then touches few cache lines per window.
  HWND handle = nullptr;
  WNDPROC proc = nullptr;
  DWORD processId = 0;
  DWORD threadId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};                        // in the parent's client coordinates (screen for top-level)
  Window *parent = nullptr;           // child windows only
  std::shared_ptr<ThreadQueue> queue;
  LONG_PTR userData = 0;              // GWL_USERDATA
  LONG_PTR id = 0;                    // GWL_ID
  // Painting.
  std::vector<RECT> update;           // update region, disjoint rectangles in client coordinates
  bool erasePending = false;
  bool listedDirty = false;           // in its queue's set of windows that may need painting
  // Life cycle.
  bool destroying = false;            // DestroyWindow has begun
  bool destroySent = false;           // WM_DESTROY has been sent
  bool destroyed = false;             // freed: no longer in the table
  bool indexed = false, indexedLarge = false;
  // Position among the siblings: a larger key is nearer the top.  Kept in the
  // order of the sibling list, with room between neighbours so that a window
  // put behind another one mostly needs no renumbering.
  int64_t zkey = 0;
  // Less often needed.
  RECT indexedRect{};                 // the rectangle the window is filed under
  uint64_t queryMark = 0;             // de-duplicates grid queries
  std::shared_ptr<WindowClass> cls;
  Window *owner = nullptr;            // top-level windows only
  std::vector<Window *> children;     // z-order, bottommost first (new ones go on top: appended)
  int64_t topKey = 0, bottomKey = 0;  // of the children: the keys at the ends
  std::unique_ptr<ChildIndex> index;  // of the children, made with the first one
  std::vector<Window *> ownedWindows; // top-level windows it owns
  HINSTANCE instance = nullptr;
  std::vector<BYTE> extra;
  std::u16string text;
  ScrollBar vbar;
};

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
  bool dropFocus = false;  // the window stops being its thread's focus as it is handled
};

// The message of the system's own timers (the scroll bar's repeat): they are
// kept apart from a program's, so no SetTimer id can meet them, and arrive as
// WM_SYSTIMER, which DefWindowProcW ignores.
constexpr UINT WM_SYSTIMER = 0x0118;

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT interval;
  ULONGLONG due;
  TIMERPROC proc;
  UINT message = WM_TIMER;  // WM_SYSTIMER: a timer of the system's
};

// A message of the input queue.  A pen message that is not captured is hit
// tested when the thread comes to retrieve it (WM_NCHITTEST to its window):
// then it becomes a client message (WM_LBUTTONDOWN, ... in client
// coordinates) or a non-client one (WM_NCLBUTTONDOWN, ... with the hit code
// and the screen point), or goes to the window that has captured the pen by
// then.  msg.pt is the screen point.
struct InputMessage {
  MSG msg;
  bool hitTest = false;
  uint64_t seq = 0;
};

// The message queue of one host thread.
struct ThreadQueue {
  DWORD threadId = 0;
  bool alive = true;
  std::deque<std::shared_ptr<SentMessage>> sent;  // sent from other threads, not yet handled
  std::deque<MSG> posted;
  std::deque<InputMessage> input;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  int inSend = 0;                     // depth of cross-thread sent messages being handled
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  std::unordered_set<Window *> dirty; // its windows whose update region is not empty
  DWORD lastMessageTime = 0;
  POINT lastMessagePos{};
  uint64_t wakeSeq = 0;               // counts events that may end a wait
  // Waiting for messages with nothing to handle (until woken), and the tick of
  // the timer it waits for (0: none); see ThreadIdle.
  bool waiting = false;
  ULONGLONG waitingUntil = 0;
  std::condition_variable cv;
};

// ---- lookup (mutex held) ----------------------------------------------------------
Window *FindWindowLocked(HWND h);            // null for unknown or freed handles
Window *FindWindowOrFailLocked(HWND h);      // also sets ERROR_INVALID_WINDOW_HANDLE
std::vector<Window *> &TopLevelLocked();     // z-order, topmost first
const std::vector<Window *> &SiblingsLocked(const Window *w);  // children or the top-level list
// Calls f(child) once for each child whose rectangle meets `r` (the parent's
// client coordinates), in no particular order; f answers false to stop.
void ForChildrenInLocked(const Window *parent, const RECT &r, const std::function<bool(Window *)> &f);
// The sibling list position of a window, and whether `a` lies in front of `b`
// (siblings).
bool InFrontOfLocked(const Window *a, const Window *b);
// Files a window anew after its rectangle changed (or it was made).
void ReindexLocked(Window *w);
bool IsVisibleLocked(const Window *w);       // WS_VISIBLE on it and every ancestor
RECT ClientRectOf(const Window *w);          // (0, 0, width less the scroll bar, height)
RECT ClientScreenRectLocked(const Window *w);  // the client area in screen coordinates
int VScrollWidthLocked(const Window *w);     // the vertical scroll bar's width, 0 without one
POINT ClientOriginLocked(const Window *w);   // client (0, 0) in screen coordinates
RECT ScreenRectLocked(const Window *w);      // whole window in screen coordinates

// The calling thread's queue (made on first use) and the queue of a thread.
std::shared_ptr<ThreadQueue> CurrentQueueLocked();
std::shared_ptr<ThreadQueue> QueueOfThreadLocked(DWORD threadId);
// Bumped whenever windows appear, vanish, move, change z-order or visibility;
// device contexts recompute their visible region when it changed.
uint64_t LayoutGenerationLocked();
void BumpLayoutLocked();

// ---- classes -----------------------------------------------------------------------------
std::shared_ptr<WindowClass> FindClassLocked(LPCWSTR name, HINSTANCE instance, DWORD processId);
void ResetClasses();
void RemoveProcessClassesLocked(DWORD processId);
// The class name atoms (one table for the device, letter case ignored): the
// atom of a name some registration holds, or 0.
ATOM FindName(const std::u16string &name);
// The window manager registers the system's dialog class name at boot, before
// any program runs, and holds it until shutdown: another program's class of
// that name, in any letter case, reads back as it spells it.
inline constexpr char16_t kSystemDialogClass[] = u"Dialog";
void HoldSystemDialogNameLocked();

// ---- procedures ----------------------------------------------------------------------------
// Resolves a procedure handle (see winuser.h) or passes an address through.
WNDPROC ResolveProcLocked(WNDPROC p);
LONG ProcToLongLocked(WNDPROC p);
// Calls the window's procedure on this thread, mutex NOT held.  Answers 0
// (with ERROR_INVALID_WINDOW_HANDLE) for a window that no longer exists.
LRESULT CallWindowProcOf(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// ---- messages (mutex NOT held unless said) ----------------------------------------------------
// Handles every message that other threads sent to the calling thread.
void HandleIncomingSent(Lock &lk, const std::shared_ptr<ThreadQueue> &q);
void PostInputLocked(Window *w, UINT msg, WPARAM wParam, LPARAM lParam);
// Queues a pen message (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE) at a
// screen point for the window under it, to be hit tested at retrieval.
void PostPenLocked(Window *w, UINT msg, WPARAM wParam, POINT screen);
// Queues a message as sent to a window of another thread without waiting for
// it to be handled (the device's notifications between threads).
void SendNotifyLocked(Window *w, UINT msg, WPARAM wParam, LPARAM lParam, bool dropFocus = false);
void WakeLocked(ThreadQueue *q);
void RemoveTimersOfLocked(HWND hwnd);
// A timer of the system's for a window (WM_SYSTIMER with the id, every
// elapse ms), apart from the window's own SetTimer ones; set again: restarted.
bool SetSystemTimer(HWND hwnd, UINT_PTR id, UINT elapse);
bool KillSystemTimer(HWND hwnd, UINT_PTR id);
void ResetQueuesLocked();
void ResetMenusLocked();
// The menus a process made and did not destroy, with their submenus, as the
// platform frees them when the process ends.
void FreeProcessMenusLocked(DWORD processId);
// The deepest visible window under a screen point (null outside the screen).
Window *WindowAtLocked(POINT pt, bool skipDisabled);

// ---- painting (mutex held) -----------------------------------------------------------------------
// Adds the rectangle (client coordinates, null: all) to a window's update
// region, as InvalidateRect does: nothing for a hidden window, and not what
// lies outside its parents or under its visible children; the windows in
// front of it do not cut it.  True when it added some.
bool InvalidateLocked(Window *w, const RECT *clientRect, bool erase);
// Adds only what of the rectangle the window shows on the screen (what a
// change of the windows uncovers): covered parts are left out; with
// `ownSurface` only those that its own top-level window covers (a change
// inside that window: other top-level windows in front do not cut it).
bool ExposeLocked(Window *w, const RECT *clientRect, bool erase, bool ownSurface = false);
// Invalidates the area in every visible window it meets below `root` (null:
// the whole screen), and fills what no window covers with the desktop colour.
// The windows invalidated are added to `touched` when it is given.  With
// `ownSurface` (a `root` given) the windows in front of root's top-level
// window do not cut the area.
void InvalidateScreenAreaLocked(const RECT &screenRect, Window *root = nullptr,
                                std::vector<HWND> *touched = nullptr, const Window *skip = nullptr,
                                bool ownSurface = false);
void SetUpdateLocked(Window *w, std::vector<RECT> &&update);
void ClearUpdateLocked(Window *w);
// The window of a queue to get WM_PAINT next: parents before children,
// top-level windows from the top.  Only windows with something to paint are
// looked at.
Window *FindPaintWindowLocked(ThreadQueue *q);
// Whether `a` gets WM_PAINT before `b` in that order.
bool PaintsBeforeLocked(const Window *a, const Window *b);
// Sends WM_ERASEBKGND now (outside BeginPaint) to a window of the calling
// thread whose erasing is pending, with a device context clipped to its
// update region (mutex NOT held).
void EraseBackgroundNow(HWND hwnd);
// Copies screen pixels: each rectangle of `to` (screen coordinates) from the
// same rectangle moved by (-dx, -dy).
void MovePixelsLocked(const std::vector<RECT> &to, int dx, int dy);
void ClearDesktopAreaLocked(const RECT &screenRect);
// Draws the window's non-client scroll bar where the window shows it.
void PaintNonClientLocked(Window *w);

// ---- device state ------------------------------------------------------------------------------
// Frees every window without sending messages (device shutdown or process end).
void FreeWindowsLocked(DWORD processId, bool all);
// Frees the windows of a host thread that ends (it can handle no message any more).
void FreeThreadWindowsLocked(DWORD threadId);

}  // namespace cesim::wm

namespace cesim::wm {

// ---- device profile ------------------------------------------------------------------------------
struct Display {
  int width = 240;
  int height = 320;
  int dpi = 96;   // horizontal; what sizes that follow the density scale with
  int dpiY = 96;  // vertical (LOGPIXELSY); differs only on a test display
};
Display CurrentDisplayLocked();
// What the system's own sizes (GetSystemMetrics, the scroll bar, icons, the
// menu worked by hand) scale with: 2 on a display of 192 dpi (across) or
// more, else 1.  The one source of those sizes: every part that draws with
// them takes them here.
int MetricScaleLocked();
// GetSystemMetrics' answer (0 for an index it does not know).
int SystemMetricLocked(int index);
// The screen's pixels (made at the profile's size on first use).
gdi::Surface &ScreenSurfaceLocked();
// A new boot: a screen left from an earlier one shows the desktop again.
void ResetScreenLocked();

// A window procedure call on a handle: for windows of the calling thread a
// direct call; for others a sent message delivered on the owner's thread.
LRESULT SendMessageInternal(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool *ok);

}  // namespace cesim::wm
