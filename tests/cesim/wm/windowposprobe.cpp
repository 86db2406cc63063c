// A probe of desktop Win32: the position messages of a child created with
// its size, shown and moved, and what a window and its descendants get when
// a child is moved: which are erased inside SetWindowPos / MoveWindow, what
// each one's update rectangle is afterwards (GetUpdateRect over a
// grandchild too), and the order of their paints.  "p" is a top-level
// window (WS_CLIPCHILDREN), "c" its child, "g" c's child.  Built for Windows
// by tools/build-wine.sh and run under Wine (null display driver) by
// tools/wine-test.sh, which compares what it prints with
// windowposprobe.expected.
#include <windows.h>
#include <stdio.h>

// Prints a transcript of nine numbered window steps, made of the messages Proc receives while
// g_log is set and the update rectangles Update reads. main creates the windows, triggers each
// step and calls Settle between steps, so that leftover paints of one step do not enter the lines
// of the next. windowpos_test.cpp repeats the same steps, so a change to the steps or their
// wording here also has to be made there and in windowposprobe.expected.
static HWND g_p, g_c, g_g, g_n;
static bool g_log;

static const char *Tag(HWND h) {
  if (!h) return "0";
  if (h == g_p) return "p";
  if (h == g_c) return "c";
  if (h == g_g) return "g";
  if (h == g_n) return "n";
  return "new";
}

static void Flags(UINT f) {
  static const struct { UINT bit; const char *name; } kBits[] = {
      {SWP_NOSIZE, "NOSIZE"},         {SWP_NOMOVE, "NOMOVE"},         {SWP_NOZORDER, "NOZORDER"},
      {SWP_NOREDRAW, "NOREDRAW"},     {SWP_NOACTIVATE, "NOACTIVATE"}, {SWP_FRAMECHANGED, "FRAMECHANGED"},
      {SWP_SHOWWINDOW, "SHOWWINDOW"}, {SWP_HIDEWINDOW, "HIDEWINDOW"}, {SWP_NOCOPYBITS, "NOCOPYBITS"},
      {SWP_NOOWNERZORDER, "NOOWNERZORDER"}};
  bool any = false;
  for (unsigned i = 0; i < sizeof kBits / sizeof kBits[0]; ++i)
    if (f & kBits[i].bit) {
      printf("%s%s", any ? "|" : "", kBits[i].name);
      any = true;
    }
  if (!any) printf("0");
}

// Messages sent during a call such as SetWindowPos arrive here before that call returns, so their
// lines stand above "returned". Lines of posted messages and paints come later, from Pump.
static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_log) {
    switch (m) {
      case WM_CREATE: printf("  %s WM_CREATE\n", Tag(h)); break;
      case WM_SHOWWINDOW: printf("  %s WM_SHOWWINDOW %d\n", Tag(h), (int)w); break;
      case WM_WINDOWPOSCHANGING:
      case WM_WINDOWPOSCHANGED: {
        const WINDOWPOS *wp = (const WINDOWPOS *)l;
        printf("  %s %s %d,%d %dx%d ", Tag(h), m == WM_WINDOWPOSCHANGING ? "WM_WINDOWPOSCHANGING" : "WM_WINDOWPOSCHANGED",
               wp->x, wp->y, wp->cx, wp->cy);
        Flags(wp->flags & ~0x1800u);  // leaving out Wine's internal state bits
        printf("\n");
        break;
      }
      // LOWORD and HIWORD are unsigned; the casts to short restore the sign, so a position of -5
      // prints as -5 and not as 65531.
      case WM_MOVE: printf("  %s WM_MOVE %d,%d\n", Tag(h), (short)LOWORD(l), (short)HIWORD(l)); break;
      case WM_SIZE: printf("  %s WM_SIZE %dx%d\n", Tag(h), LOWORD(l), HIWORD(l)); break;
      case WM_ERASEBKGND: printf("  %s WM_ERASEBKGND\n", Tag(h)); break;
      default: break;
    }
  }
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint itself sends WM_ERASEBKGND when an erase is pending, so that line comes before
    // the WM_PAINT line of the same window.
    BeginPaint(h, &ps);
    if (g_log)
      printf("  %s WM_PAINT rcPaint %ld,%ld,%ld,%ld fErase %d\n", Tag(h), ps.rcPaint.left, ps.rcPaint.top,
             ps.rcPaint.right, ps.rcPaint.bottom, ps.fErase);
    EndPaint(h, &ps);
    return 0;
  }
  // Logged messages must still get here: DefWindowProcW answers WM_WINDOWPOSCHANGED by sending
  // WM_MOVE and WM_SIZE, which would otherwise be missing.
  return DefWindowProcW(h, m, w, l);
}

static void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

static void Update(const char *what) {
  printf("  %s:", what);
  HWND all[] = {g_p, g_c, g_g};
  for (int i = 0; i < 3; ++i) {
    RECT r;
    // FALSE asks for the rectangle without erasing. With TRUE the query could send WM_ERASEBKGND
    // and so change what it measures.
    if (GetUpdateRect(all[i], &r, FALSE))
      printf(" %s (%ld,%ld,%ld,%ld)", Tag(all[i]), r.left, r.top, r.right, r.bottom);
    else
      printf(" %s none", Tag(all[i]));
  }
  printf("\n");
}

// Everything painted, nothing logged.
static void Settle() {
  // The old value is put back, not simply set to true, since main also calls this while logging is
  // off.
  bool was = g_log;
  g_log = false;
  UpdateWindow(g_p);
  Pump();
  g_log = was;
}

int main() {
  // Unbuffered output keeps the lines already printed if a later step crashes.
  setvbuf(stdout, 0, _IONBF, 0);
  HINSTANCE inst = GetModuleHandleW(0);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = L"P";
  // With a class brush DefWindowProcW fills the background and reports it erased; without one,
  // fErase would stay set in WM_PAINT.
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  RegisterClassW(&wc);
  g_p = CreateWindowExW(0, L"P", L"p", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, 0, 0, inst, 0);
  Pump();
  g_log = true;

  printf("1 a visible child created with its position and size\n");
  g_c = CreateWindowExW(0, L"P", L"c", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 20, 120, 100, g_p, 0, inst, 0);
  printf("  created\n");
  Settle();
  printf("2 a hidden child created with its size, then shown\n");
  g_n = CreateWindowExW(0, L"P", L"n", WS_CHILD, 150, 150, 30, 30, g_p, 0, inst, 0);
  printf("  created\n");
  ShowWindow(g_n, SW_SHOW);
  printf("  shown\n");
  Settle();
  // The handle is cleared only after the call, so messages sent while the window goes away still
  // print as "n".
  DestroyWindow(g_n);
  g_n = 0;
  Settle();
  // g is created and painted silently; the steps after it need it in place, but its creation is
  // not part of the transcript.
  g_log = false;
  g_g = CreateWindowExW(0, L"P", L"g", WS_CHILD | WS_VISIBLE, 10, 10, 50, 40, g_c, 0, inst, 0);
  Settle();
  g_log = true;

  printf("3 InvalidateRect(p, NULL, TRUE)\n");
  InvalidateRect(g_p, 0, TRUE);
  Update("update");
  Settle();
  printf("4 InvalidateRect(c, NULL, TRUE)\n");
  InvalidateRect(g_c, 0, TRUE);
  Update("update");
  Settle();
  printf("5 InvalidateRect(g, NULL, TRUE)\n");
  InvalidateRect(g_g, 0, TRUE);
  Update("update");
  Settle();

  printf("6 SetWindowPos(c) moved by 30,0\n");
  SetWindowPos(g_c, 0, 40, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  printf("  returned\n");
  Update("update");
  // Pump runs here with logging on, so the paints caused by the move are recorded. Settle would
  // have painted them unseen.
  Pump();
  Update("after the paints");
  Settle();
  printf("7 MoveWindow(c) moved and resized, repaint TRUE\n");
  MoveWindow(g_c, 20, 30, 100, 120, TRUE);
  printf("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  Settle();
  printf("8 MoveWindow(c) moved back, repaint FALSE\n");
  // Puts c back at its first place and size, but FALSE asks for no repainting, so the lines can be
  // set against those of step 7.
  MoveWindow(g_c, 10, 20, 120, 100, FALSE);
  printf("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  Settle();
  printf("9 SetWindowPos(g) moved by 0,20 inside c\n");
  // Coordinates are relative to c: g goes from 10,10 to 10,30 and, being 40 high, ends at 70,
  // still inside the 100 of c.
  SetWindowPos(g_g, 0, 10, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  printf("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  g_log = false;
  DestroyWindow(g_p);
  return 0;
}
