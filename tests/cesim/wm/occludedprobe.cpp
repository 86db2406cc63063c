// A probe of desktop Win32: the update region of a window covered by other
// top-level windows (of its own thread and of another one), what its
// WM_PAINT and paint context get, what a child under a sibling gets, and
// what is exposed when the window in front moves away.  Built for Windows by
// tools/build-wine.sh and run under Wine by tools/wine-test.sh, with the null
// display driver and with the X11 driver on a virtual display of 240 x 320,
// which compares what it prints with occludedprobe.expected and
// occludedprobe-x11.expected.  Each thread's lines are printed per step, the
// main thread's first, then the other thread's (marked "B:"; probelog.h).
// "b" is the window behind (200x200 at 0,0), "f" a window of the same thread
// in front of it, "g" one of another thread; in the last case "q" is a window
// under f and "k" its child.
#include <windows.h>
#include <stdio.h>

#include "probelog.h"

// Runs numbered scenes and prints what the window system reports after each change; nothing is
// compared with an expected result. main makes the windows, names them with Reg, moves or
// invalidates them and calls Update, which reads the update region without emptying it. Painting
// in Proc does empty it, so Update has to come before the next Pump or Step to see what a change
// left behind. Proc also runs on the thread of OtherThread and reads the same tag table there.
static const char *g_tag[32];
static HWND g_hw[32];
static int g_n;
static volatile HWND g_other;

// Messages sent while CreateWindowExW is still running come before Reg, so they are printed with
// "?".
static const char *Tag(HWND h) {
  for (int i = 0; i < g_n; ++i)
    if (g_hw[i] == h) return g_tag[i];
  return "?";
}
// Keeps the pointer, not a copy, so a tag has to live as long as the table. The callers keep the
// count in bounds: main registers 13 windows for 32 slots.
static void Reg(HWND h, const char *t) { g_hw[g_n] = h; g_tag[g_n++] = t; }

static void PrintRegion(HRGN rgn) {
  DWORD size = GetRegionData(rgn, 0, 0);
  char buf[4096];
  if (size > sizeof buf) { ProbeLog(" (region too big)"); return; }
  RGNDATA *d = (RGNDATA *)buf;
  GetRegionData(rgn, size, d);
  RECT *r = (RECT *)d->Buffer;
  for (DWORD i = 0; i < d->rdh.nCount; ++i) ProbeLog(" [%ld,%ld,%ld,%ld]", r[i].left, r[i].top, r[i].right, r[i].bottom);
  if (!d->rdh.nCount) ProbeLog(" (empty)");
}

static void Update(HWND h, const char *what) {
  RECT r;
  BOOL b = GetUpdateRect(h, &r, FALSE);
  HRGN rgn = CreateRectRgn(0, 0, 0, 0);
  int t = GetUpdateRgn(h, rgn, FALSE);
  ProbeLog("  %s %s: GetUpdateRect %d %ld,%ld,%ld,%ld GetUpdateRgn %d", what, Tag(h), b, r.left, r.top, r.right, r.bottom, t);
  PrintRegion(rgn);
  ProbeLog("\n");
  DeleteObject(rgn);
}

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The other thread's window paints when that thread is idle, in no fixed
  // order against what this thread sends it: its own paints are left out.
  bool quiet = h == g_other;
  if (m == WM_PAINT && quiet) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND && quiet) return DefWindowProcW(h, m, w, l);
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT clip;
    int t = GetClipBox(dc, &clip);
    ProbeLog("  %s WM_PAINT rcPaint %ld,%ld,%ld,%ld fErase %d clipbox %d %ld,%ld,%ld,%ld\n", Tag(h), ps.rcPaint.left,
           ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom, ps.fErase, t, clip.left, clip.top, clip.right,
           clip.bottom);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND) ProbeLog("  %s WM_ERASEBKGND\n", Tag(h));
  return DefWindowProcW(h, m, w, l);
}

// WM_PAINT keeps coming while an update region is left, so this loop can end only because Proc
// validates through BeginPaint.
static void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

static DWORD WINAPI OtherThread(void *) {
  HWND g = CreateWindowExW(0, L"P", L"g", WS_POPUP, 0, 0, 200, 200, 0, 0, GetModuleHandleW(0), 0);
  ProbeLogOtherThread(GetCurrentThreadId());
  g_other = g;
  MSG msg;
  while (GetMessageW(&msg, 0, 0, 0))
    if (!ProbeSyncMessage(msg)) DispatchMessageW(&msg);
  return 0;
}

static void Step(const char *s) {
  Pump();
  ProbeFlush();
  ProbeLog("%s\n", s);
}

int main() {
  ProbeLogStart();
  HINSTANCE inst = GetModuleHandleW(0);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc; wc.hInstance = inst; wc.lpszClassName = L"P";
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  RegisterClassW(&wc);

  HWND b = CreateWindowExW(0, L"P", L"b", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, 0, 0, inst, 0); Reg(b, "b");
  HWND f = CreateWindowExW(0, L"P", L"f", WS_POPUP | WS_VISIBLE, 100, 0, 200, 200, 0, 0, inst, 0); Reg(f, "f");
  Pump();

  Step("1 b half under f (same thread): InvalidateRect(b, NULL)");
  InvalidateRect(b, 0, TRUE); Update(b, "after");
  Step("1 pump");
  Update(b, "after paint");

  Step("2 b fully under f: SetWindowPos(f, 0,0)");
  SetWindowPos(f, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); Update(b, "after move over");
  Step("2 pump");
  Step("2 InvalidateRect(b, {10,10,50,50}, FALSE)");
  { RECT r = {10, 10, 50, 50}; InvalidateRect(b, &r, FALSE); } Update(b, "after");
  Step("2 pump");
  Update(b, "after paint");

  Step("3 b fully under f, invalidated, f moves away before b paints");
  InvalidateRect(b, 0, TRUE); Update(b, "invalidated");
  SetWindowPos(f, 0, 100, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); Update(b, "f moved to 100,0");
  Step("3 pump");
  Update(b, "after paint");

  Step("4 b fully under f, painted (validated), f moves away");
  SetWindowPos(f, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); Pump();
  InvalidateRect(b, 0, TRUE); Pump(); Update(b, "painted under f");
  SetWindowPos(f, 0, 0, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); Update(b, "f moved to 0,150");
  Step("4 pump");

  Step("5 f hidden, then shown over b: what b gets");
  ShowWindow(f, SW_HIDE); Update(b, "f hidden");
  Pump();
  SetWindowPos(f, 0, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW); Update(b, "f shown over");
  Step("5 pump");
  ShowWindow(f, SW_HIDE); Pump();

  Step("6 b fully under g (other thread)");
  HANDLE th = CreateThread(0, 0, OtherThread, 0, 0, 0);
  while (!g_other) Sleep(1);
  HWND g = g_other; Reg(g, "g");
  SetWindowPos(g, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  Sleep(100); Pump();
  ProbeLog("  z: top=%s next=%s\n", Tag(GetTopWindow(0)), Tag(GetWindow(GetTopWindow(0), GW_HWNDNEXT)));
  InvalidateRect(b, 0, TRUE); Update(b, "after InvalidateRect");
  Step("6 pump");
  Update(b, "after paint");
  Step("6b InvalidateRect(NULL, NULL, TRUE) with b under g");
  InvalidateRect(0, 0, TRUE); Update(b, "after");
  Step("6b pump");
  Step("6c g moves to 100,0 (b's left half uncovered)");
  SetWindowPos(g, 0, 100, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); Sleep(100); Update(b, "after move");
  Step("6c pump");
  Pump();
  ProbeFlush();
  ProbeLogOtherThread(0);
  PostThreadMessageW(GetWindowThreadProcessId(g, 0), WM_QUIT, 0, 0);
  WaitForSingleObject(th, 2000);

  for (int clip = 0; clip < 2; ++clip) {
    DWORD cs = clip ? WS_CLIPSIBLINGS : 0;
    ProbeLog("7%c children overlapping, %s\n", clip ? 'b' : 'a', clip ? "WS_CLIPSIBLINGS" : "no WS_CLIPSIBLINGS");
    HWND p = CreateWindowExW(0, L"P", L"p", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, 0, 0, inst, 0); Reg(p, "p");
    HWND c1 = CreateWindowExW(0, L"P", L"c1", WS_CHILD | WS_VISIBLE | cs, 0, 0, 100, 100, p, 0, inst, 0); Reg(c1, "c1");
    HWND c2 = CreateWindowExW(0, L"P", L"c2", WS_CHILD | WS_VISIBLE | cs, 50, 50, 100, 100, p, 0, inst, 0); Reg(c2, "c2");
    HWND c3 = CreateWindowExW(0, L"P", L"c3", WS_CHILD | WS_VISIBLE | cs, 150, 150, 100, 100, p, 0, inst, 0); Reg(c3, "c3");
    Pump();
    ProbeLog("  z among children: %s %s %s\n", Tag(GetWindow(p, GW_CHILD)), Tag(GetWindow(GetWindow(p, GW_CHILD), GW_HWNDNEXT)),
           Tag(GetWindow(GetWindow(GetWindow(p, GW_CHILD), GW_HWNDNEXT), GW_HWNDNEXT)));
    InvalidateRect(c1, 0, TRUE); Update(c1, "c1 invalidated");
    InvalidateRect(c2, 0, TRUE); Update(c2, "c2 invalidated");
    InvalidateRect(c3, 0, TRUE); Update(c3, "c3 (outside parent) invalidated");
    Pump();
    DestroyWindow(p);
    Pump();
  }
  ProbeLog("8 top-level partly off the screen (screen %dx%d), its child partly outside it\n", GetSystemMetrics(SM_CXSCREEN),
         GetSystemMetrics(SM_CYSCREEN));
  HWND o = CreateWindowExW(0, L"P", L"o", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, -50, -50, 200, 200, 0, 0, inst, 0); Reg(o, "o");
  HWND oc = CreateWindowExW(0, L"P", L"oc", WS_CHILD | WS_VISIBLE, 20, 150, 100, 100, o, 0, inst, 0); Reg(oc, "oc");
  Pump();
  InvalidateRect(o, 0, TRUE); Update(o, "o invalidated");
  InvalidateRect(oc, 0, TRUE); Update(oc, "oc invalidated");
  Pump();
  DestroyWindow(o);

  Step("9 a child of q shrinks, moves and hides while f covers q whole");
  HWND q = CreateWindowExW(0, L"P", L"q", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, 0, 0, inst, 0); Reg(q, "q");
  HWND k = CreateWindowExW(0, L"P", L"k", WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, q, 0, inst, 0); Reg(k, "k");
  SetWindowPos(f, HWND_TOP, 0, 0, 200, 200, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  Pump();
  Update(q, "covered");
  SetWindowPos(k, 0, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); Update(q, "k shrank to 50x50");
  Step("9 pump");
  SetWindowPos(k, 0, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); Update(q, "k moved to 100,100");
  Step("9 pump");
  ShowWindow(k, SW_HIDE); Update(q, "k hidden");
  Step("9 pump");
  DestroyWindow(q);
  Pump();
  ProbeFlush();
  return 0;
}
