// A probe of desktop Win32: what GetFocus answers while a thread loses the
// activation to another thread (in WM_ACTIVATE WA_INACTIVE and in the
// WM_KILLFOCUS after it), which window is activated when the other thread's
// last window goes, and where the focus goes when a focused child is hidden.
// Built for Windows by tools/build-wine.sh and run under Wine (null display
// driver) by tools/wine-test.sh, which compares what it prints with
// focusprobe.expected.
// What it printed (Wine 8, Debian 12), in short:
//   fa ACTIVATE 0 other=0 focus-now=la      la KILLFOCUS new=0 focus-now=0
//   (the camera's last window goes) fa ACTIVATE 1, fa SETFOCUS: focus=fa
//   la SHOWWINDOW 0, la WINDOWPOSCHANGED, la KILLFOCUS new=fa, fa SETFOCUS old=la
// Each thread's lines are printed per step, the main thread's first, then
// thread B's (marked "B:"; probelog.h).
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "probelog.h"

static HWND g_fa, g_la, g_lb, g_cb;
static DWORD g_tb;
static HANDLE g_ready;
static volatile bool g_log;

static const char *Tag(HWND h) {
  if (!h) return "0";
  if (h == g_fa) return "fa";
  if (h == g_la) return "la";
  if (h == g_lb) return "lb";
  if (h == g_cb) return "cb";
  return "?";
}

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_log) {
    switch (m) {
      case WM_ACTIVATE: ProbeLog("  %s ACTIVATE %d other=%s focus-now=%s\n", Tag(h), LOWORD(w), Tag((HWND)l), Tag(GetFocus())); break;
      case WM_SETFOCUS: ProbeLog("  %s SETFOCUS old=%s\n", Tag(h), Tag((HWND)w)); break;
      case WM_KILLFOCUS: ProbeLog("  %s KILLFOCUS new=%s focus-now=%s\n", Tag(h), Tag((HWND)w), Tag(GetFocus())); break;
      case WM_SHOWWINDOW: ProbeLog("  %s SHOWWINDOW %d\n", Tag(h), (int)w); break;
      case WM_WINDOWPOSCHANGED: ProbeLog("  %s WINDOWPOSCHANGED\n", Tag(h)); break;
      default: break;
    }
  }
  return DefWindowProcW(h, m, w, l);
}

static DWORD WINAPI B(LPVOID) {
  MSG msg;
  PeekMessageW(&msg, 0, 0, 0, PM_NOREMOVE);
  SetEvent(g_ready);
  while (GetMessageW(&msg, 0, 0, 0) > 0) {
    if (ProbeSyncMessage(msg)) continue;
    if (!msg.hwnd && msg.message == WM_APP + 1) {
      g_cb = CreateWindowExW(0, L"P", L"cb", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, GetModuleHandleW(0), 0);
      SetForegroundWindow(g_cb);
    } else if (!msg.hwnd && msg.message == WM_APP + 2) {
      DestroyWindow(g_cb);
    } else DispatchMessageW(&msg);
  }
  return 0;
}

int main() {
  ProbeLogStart();
  HINSTANCE inst = GetModuleHandleW(0);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = L"P";
  RegisterClassW(&wc);
  g_ready = CreateEventW(0, TRUE, FALSE, 0);
  CreateThread(0, 0, B, 0, 0, &g_tb);
  WaitForSingleObject(g_ready, INFINITE);
  ProbeLogOtherThread(g_tb);
  g_fa = CreateWindowExW(0, L"P", L"fa", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, inst, 0);
  g_la = CreateWindowExW(0, L"P", L"la", WS_CHILD | WS_VISIBLE, 0, 20, 240, 280, g_fa, 0, inst, 0);
  g_lb = CreateWindowExW(0, L"P", L"lb", WS_CHILD | WS_VISIBLE, 0, 0, 240, 20, g_fa, 0, inst, 0);
  SetFocus(g_la);
  ProbePumpFor(100);
  ProbeLog("  [A0] active=%s focus=%s fg=%s\n", Tag(GetActiveWindow()), Tag(GetFocus()), Tag(GetForegroundWindow()));
  g_log = true;
  ProbeFlush();
  printf("S1 another thread takes the foreground\n");
  PostThreadMessageW(g_tb, WM_APP + 1, 0, 0);
  ProbePumpFor(300);
  ProbeLog("  [A] active=%s focus=%s fg=%s\n", Tag(GetActiveWindow()), Tag(GetFocus()), Tag(GetForegroundWindow()));
  ProbeFlush();
  printf("S2 its last window goes\n");
  PostThreadMessageW(g_tb, WM_APP + 2, 0, 0);
  ProbePumpFor(300);
  ProbeLog("  [A] active=%s focus=%s fg=%s\n", Tag(GetActiveWindow()), Tag(GetFocus()), Tag(GetForegroundWindow()));
  ProbeFlush();
  printf("S3 the focused child is hidden\n");
  SetFocus(g_la);
  ProbeLog("  [A] focus=%s\n", Tag(GetFocus()));
  ShowWindow(g_la, SW_HIDE);
  ProbeLog("  [A] after hide focus=%s\n", Tag(GetFocus()));
  ProbeFlush();
  printf("S4 a hidden window's child gets SetFocus\n");
  ProbeLog("  SetFocus(la hidden) -> %s, focus=%s\n", Tag(SetFocus(g_la)), Tag(GetFocus()));
  ProbeFlush();
  return 0;
}
