// A probe of desktop Win32: what is activated, and where it lies in the
// z-order, when the foreground window goes and its owner lies below a window
// of another thread.  As in a picker: thread A's frame "F", thread C's
// window "Q" in front of it, then a dialog "D" owned by F, of thread B
// (another program's), or "E", of thread A itself.  Built for Windows by
// tools/build-wine.sh and run under Wine by tools/wine-test.sh, with the null
// display driver and with the X11 driver on a virtual display of 240 x 320,
// which compares what it prints with ownerprobe.expected and
// ownerprobe-x11.expected.
// Each thread's lines are printed per step, thread A's first, then thread
// B's (marked "B:"; probelog.h); thread C logs nothing.
#include <windows.h>
#include <stdio.h>
#include <string.h>

#include "probelog.h"

static HWND g_f, g_q, g_d, g_e;
static DWORD g_tb, g_tc;
static HANDLE g_done;

static const char *Tag(HWND h) {
  return !h ? "0" : h == g_f ? "F" : h == g_q ? "Q" : h == g_d ? "D" : h == g_e ? "E" : "?";
}

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (GetCurrentThreadId() != g_tc) {
    if (m == WM_ACTIVATE) ProbeLog("  %s ACTIVATE %d\n", Tag(h), LOWORD(w));
    if (m == WM_DESTROY) ProbeLog("  %s DESTROY\n", Tag(h));
  }
  // The dialog closes itself on a command, as the device's dialogs do.
  if (m == WM_COMMAND && (h == g_d || h == g_e)) {
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

static void State() {
  char z[64] = "";
  for (HWND h = GetTopWindow(0); h; h = GetWindow(h, GW_HWNDNEXT))
    if (strcmp(Tag(h), "?") != 0 && IsWindowVisible(h)) { strcat(z, " "); strcat(z, Tag(h)); }
  ProbeLog("  [A] active=%s foreground=%s z:%s\n", Tag(GetActiveWindow()), Tag(GetForegroundWindow()), z);
}

// Threads B and C: WM_APP makes the thread's window.
static DWORD WINAPI Other(LPVOID) {
  MSG msg;
  PeekMessageW(&msg, 0, 0, 0, PM_NOREMOVE);
  SetEvent(g_done);
  while (GetMessageW(&msg, 0, 0, 0) > 0) {
    if (ProbeSyncMessage(msg)) continue;
    if (!msg.hwnd && msg.message == WM_APP) {
      if (GetCurrentThreadId() == g_tc)
        g_q = CreateWindowExW(0, L"P", L"Q", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, GetModuleHandleW(0), 0);
      else
        g_d = CreateWindowExW(0, L"P", L"D", WS_POPUP | WS_VISIBLE, 20, 100, 200, 100, g_f, 0, GetModuleHandleW(0), 0);
      SetEvent(g_done);
      continue;
    }
    DispatchMessageW(&msg);
  }
  return 0;
}

static void Make(DWORD thread) {
  PostThreadMessageW(thread, WM_APP, 0, 0);
  WaitForSingleObject(g_done, INFINITE);
  ProbePumpFor(200);
}

int main() {
  ProbeLogStart();
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(0);
  wc.lpszClassName = L"P";
  RegisterClassW(&wc);
  g_done = CreateEventW(0, FALSE, FALSE, 0);
  CreateThread(0, 0, Other, 0, 0, &g_tb);
  WaitForSingleObject(g_done, INFINITE);
  CreateThread(0, 0, Other, 0, 0, &g_tc);
  WaitForSingleObject(g_done, INFINITE);
  ProbeLogOtherThread(g_tb);

  printf("S1 thread A shows F, thread C shows Q in front of it\n");
  g_f = CreateWindowExW(0, L"P", L"F", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, 0, 0, wc.hInstance, 0);
  ProbePumpFor(100);
  Make(g_tc);
  State();
  ProbeFlush();

  printf("S2 thread B shows D, owned by F\n");
  Make(g_tb);
  State();
  ProbeFlush();

  printf("S3 thread A sends D a command: D destroys itself\n");
  SendMessageW(g_d, WM_COMMAND, IDOK, 0);
  ProbePumpFor(200);
  State();
  ProbeFlush();

  printf("S4 thread A makes Q the foreground window\n");
  SetForegroundWindow(g_q);
  ProbePumpFor(200);
  State();
  ProbeFlush();

  printf("S5 thread A shows E, owned by F, then sends it a command: E destroys itself\n");
  g_e = CreateWindowExW(0, L"P", L"E", WS_POPUP | WS_VISIBLE, 20, 100, 200, 100, g_f, 0, wc.hInstance, 0);
  ProbePumpFor(100);
  State();
  SendMessageW(g_e, WM_COMMAND, IDOK, 0);
  ProbePumpFor(200);
  State();
  ProbeFlush();
  return 0;
}
