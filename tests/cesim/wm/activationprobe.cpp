// A probe of desktop Win32: what activation and focus send when the active
// window moves between the windows of two threads (two programs on the
// device), and what SetFocus activates.  Built for Windows by
// tools/build-wine.sh and run under Wine (null display driver) by
// tools/wine-test.sh, which compares what it prints with
// activationprobe.expected.
// Thread A plays the gallery (frame "fa" with its list "la", the detail view
// "da" owned by the frame), thread B the camera ("cb").
// Each thread's lines are printed per step, thread A's first, then thread
// B's (marked "B:"; probelog.h).
#include <windows.h>
#include <stdio.h>

#include "probelog.h"

// Both threads share one window procedure and one table that turns window handles into short tags,
// so the output shows stable names instead of handle values. main, as thread A, makes its own
// windows and posts thread messages that CameraThread answers by acting on its window. Proc logs
// activation, focus and destroy messages while g_log is set, and State adds a snapshot of the
// active, focus and foreground windows and the z-order. g_bReady holds back the first post until
// the camera thread can receive it.
static CRITICAL_SECTION g_cs;
static const char *g_tag[64];
static HWND g_hw[64];
static int g_n;
static DWORD g_ta, g_tb;
static bool g_log = false;
static const char *Tag(HWND h) {
  if (!h) return "0";
  for (int i = 0; i < g_n; ++i)
    if (g_hw[i] == h) return g_tag[i];
  // Messages that arrive inside CreateWindowExW come before Reg has the handle, so a new window
  // shows as "?" there.
  return "?";
}
static void Reg(HWND h, const char *t) {
  // Windows are registered from both threads; the lock keeps a handle and its tag in the same
  // slot.
  EnterCriticalSection(&g_cs);
  g_hw[g_n] = h;
  g_tag[g_n++] = t;
  LeaveCriticalSection(&g_cs);
}
static const char *Thread(DWORD id) { return id == g_ta ? "tA" : id == g_tb ? "tB" : id ? "t?" : "0"; }

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_log) {
    switch (m) {
      case WM_ACTIVATE: ProbeLog("  %s ACTIVATE %d other=%s\n", Tag(h), LOWORD(w), Tag((HWND)l)); break;
      // lParam is a thread id here, not a window, hence Thread instead of Tag.
      case WM_ACTIVATEAPP: ProbeLog("  %s ACTIVATEAPP %d other=%s\n", Tag(h), (int)w, Thread((DWORD)l)); break;
      case WM_NCACTIVATE: ProbeLog("  %s NCACTIVATE %d\n", Tag(h), (int)w); break;
      case WM_SETFOCUS: ProbeLog("  %s SETFOCUS old=%s\n", Tag(h), Tag((HWND)w)); break;
      case WM_KILLFOCUS: ProbeLog("  %s KILLFOCUS new=%s\n", Tag(h), Tag((HWND)w)); break;
      case WM_DESTROY: ProbeLog("  %s DESTROY\n", Tag(h)); break;
      default: break;
    }
  }
  // Runs whether or not g_log is set, and before DefWindowProcW, so the messages SetFocus causes
  // are logged after the DESTROY line of "da".
  if (m == WM_DESTROY && strcmp(Tag(h), "da") == 0) {
    // The gallery gives the focus back to its list when the detail view goes.
    HWND la = 0;
    for (int i = 0; i < g_n; ++i)
      if (strcmp(g_tag[i], "la") == 0) la = g_hw[i];
    SetFocus(la);
  }
  return DefWindowProcW(h, m, w, l);
}

// The tagged top-level windows from the top.
static void ZOrder(char *out) {
  out[0] = 0;
  // Untagged and hidden windows are left out, so windows outside the probe do not alter the
  // output.
  for (HWND h = GetTopWindow(0); h; h = GetWindow(h, GW_HWNDNEXT))
    if (strcmp(Tag(h), "?") != 0 && IsWindowVisible(h)) { strcat(out, " "); strcat(out, Tag(h)); }
}

// GetActiveWindow and GetFocus answer for the calling thread, so the thread named in who must make
// this call itself; GetForegroundWindow is the same for both.
static void State(const char *who) {
  char z[256];
  ZOrder(z);
  ProbeLog("  [%s] active=%s focus=%s foreground=%s z:%s\n", who, Tag(GetActiveWindow()), Tag(GetFocus()),
      Tag(GetForegroundWindow()), z);
}

static HWND g_cb;
static HANDLE g_bReady;

static DWORD WINAPI CameraThread(LPVOID) {
  MSG msg;
  // Makes the system create this thread's message queue before the event is set;
  // PostThreadMessageW fails for a thread without one.
  PeekMessageW(&msg, 0, 0, 0, PM_NOREMOVE);
  SetEvent(g_bReady);
  while (GetMessageW(&msg, 0, 0, 0) > 0) {
    if (ProbeSyncMessage(msg)) continue;
    // Thread messages carry no window, so DispatchMessageW could not deliver them and they are
    // handled in the loop.
    if (msg.hwnd == 0 && msg.message == WM_APP + 1) {
      g_cb = CreateWindowExW(0, L"P", L"cb", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, GetModuleHandleW(0), 0);
      Reg(g_cb, "cb");
      SetForegroundWindow(g_cb);
      State("B after camera up");
    } else if (msg.hwnd == 0 && msg.message == WM_APP + 2) {
      DestroyWindow(g_cb);
      State("B after camera gone");
    } else if (msg.hwnd == 0 && msg.message == WM_APP + 3) {
      SetForegroundWindow(g_cb);
      State("B after SetForegroundWindow(cb)");
    } else {
      DispatchMessageW(&msg);
    }
  }
  return 0;
}

static void ToB(UINT m, const char *what) {
  ProbeFlush();
  printf("%s\n", what);
  // The post returns without waiting for thread B, so the pumping below comes before A's state is
  // read.
  PostThreadMessageW(g_tb, m, 0, 0);
  ProbePumpFor(300);
  State("A");
}

int main() {
  ProbeLogStart();
  InitializeCriticalSection(&g_cs);
  HINSTANCE inst = GetModuleHandleW(0);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = L"P";
  RegisterClassW(&wc);
  g_ta = GetCurrentThreadId();
  g_bReady = CreateEventW(0, TRUE, FALSE, 0);
  CreateThread(0, 0, CameraThread, 0, 0, &g_tb);
  WaitForSingleObject(g_bReady, INFINITE);
  ProbeLogOtherThread(g_tb);

  g_log = true;
  ProbeFlush();
  printf("S1 frame shown, SetFocus(list)\n");
  HWND fa = CreateWindowExW(0, L"P", L"fa", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, inst, 0); Reg(fa, "fa");
  HWND la = CreateWindowExW(0, L"P", L"la", WS_CHILD | WS_VISIBLE, 0, 20, 240, 280, fa, 0, inst, 0); Reg(la, "la");
  SetFocus(la);
  ProbePumpFor(100);
  State("A");
  ProbeFlush();
  printf("S2 detail view shown (owned by the frame), SetFocus(detail)\n");
  // Without WS_CHILD the parent argument makes fa the owner, so da is a top-level window of its
  // own.
  HWND da = CreateWindowExW(0, L"P", L"da", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, fa, 0, inst, 0); Reg(da, "da");
  SetFocus(da);
  ProbePumpFor(100);
  State("A");

  ToB(WM_APP + 1, "S3 thread B shows the camera and makes it the foreground window");
  ProbeFlush();
  printf("S4 thread A destroys the inactive detail view (its WM_DESTROY: SetFocus(list))\n");
  DestroyWindow(da);
  ProbePumpFor(100);
  State("A");
  ToB(WM_APP + 2, "S5 thread B destroys the camera");

  ProbeFlush();
  printf("S6 second top-level window of thread A, then SetActiveWindow(frame)\n");
  HWND ga = CreateWindowExW(0, L"P", L"ga", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, 0, 0, inst, 0); Reg(ga, "ga");
  ProbePumpFor(100);
  State("A");
  SetActiveWindow(fa);
  ProbePumpFor(100);
  State("A");
  ProbeFlush();
  printf("S7 SetFocus of a child of the inactive top-level ga (thread A foreground)\n");
  HWND gc = CreateWindowExW(0, L"P", L"gc", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, ga, 0, inst, 0); Reg(gc, "gc");
  HWND was = SetFocus(gc);
  // The answer shows which window counts as the previous focus when ga is activated on the way to
  // its child.
  ProbeLog("  SetFocus answered %s\n", Tag(was));
  ProbePumpFor(100);
  State("A");

  ProbeFlush();
  printf("S8 camera again, then thread A (background) SetFocus(list) of the inactive frame\n");
  // Posted directly because ToB would print a heading of its own, and the SetFocus below belongs
  // to the same step.
  PostThreadMessageW(g_tb, WM_APP + 1, 0, 0);
  ProbePumpFor(300);
  State("A");
  SetFocus(la);
  ProbePumpFor(100);
  State("A");
  ProbeFlush();
  printf("S9 thread A (background) SetActiveWindow(ga)\n");
  SetActiveWindow(ga);
  ProbePumpFor(100);
  State("A");
  ProbeFlush();
  printf("S10 thread A (background) SetForegroundWindow(fa)\n");
  SetForegroundWindow(fa);
  ProbePumpFor(300);
  State("A");
  ToB(WM_APP + 3, "S11 thread B SetForegroundWindow(cb)");
  ToB(WM_APP + 2, "S12 thread B destroys the camera");
  // Silences only Proc; the State lines and the update rectangle are still logged.
  g_log = false;
  ToB(WM_APP + 1, "S13 camera again over the frame; thread A invalidates its covered list");
  InvalidateRect(la, 0, TRUE);
  {
    RECT r;
    // FALSE leaves the background unerased. The rectangle is in the list's client coordinates, so
    // a wholly invalid list reads 0,0,240,280 although it sits at y 20 in the frame.
    BOOL b = GetUpdateRect(la, &r, FALSE);
    ProbeLog("  covered list: update %d %ld,%ld,%ld,%ld\n", b, r.left, r.top, r.right, r.bottom);
  }
  ToB(WM_APP + 2, "S14 thread B destroys the camera");
  ProbeFlush();
  // CameraThread is still in its message loop; returning from main ends the process and that
  // thread with it.
  return 0;
}
