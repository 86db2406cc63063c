// The position messages of a child created with its size, shown and moved,
// and what a window and its descendants are erased, invalidated and painted
// when a child moves: the steps of tests/cesim/wm/windowposprobe.cpp, written
// as the probe writes them, compared with what the probe printed under Wine
// (tests/cesim/wm/windowposprobe.expected).
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ScratchDevice.h"

#include <cesim/host.h>
#include <windows.h>

namespace {

// Plays nine numbered window steps on a booted simulated device and compares the text they leave
// with a stored transcript. While g_log is set, Proc appends a line to g_out for the messages it
// knows, and Update adds the pending update rectangles between them. Tag names a window by
// comparing it with the four handles, so RunProbe has to assign them as the windows appear.
// Wording, spacing and order must match what windowposprobe.cpp prints, because the test compares
// the two texts as whole strings.
static HWND g_p, g_c, g_g, g_n;
static bool g_log;
static std::string g_out;

// Appends one formatted piece to the transcript. vsnprintf cuts a piece at 255 characters, so keep
// single pieces short.
static void Out(const char *format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_out += line;
}

// While CreateWindowExW is still running, its result has not been stored yet, so messages sent
// from inside the creation print as "new". The letter appears once the handle is assigned.
static const char *Tag(HWND h) {
  if (!h) return "0";
  if (h == g_p) return "p";
  if (h == g_c) return "c";
  if (h == g_g) return "g";
  if (h == g_n) return "n";
  return "new";
}

// Names come out in table order, not in bit order: a move with SWP_NOSIZE, SWP_NOZORDER and
// SWP_NOACTIVATE gives "NOSIZE|NOZORDER|NOACTIVATE". Bits outside the table are dropped, and "0"
// is written when none matched.
static void Flags(UINT f) {
  static const struct { UINT bit; const char *name; } kBits[] = {
      {SWP_NOSIZE, "NOSIZE"},         {SWP_NOMOVE, "NOMOVE"},         {SWP_NOZORDER, "NOZORDER"},
      {SWP_NOREDRAW, "NOREDRAW"},     {SWP_NOACTIVATE, "NOACTIVATE"}, {SWP_FRAMECHANGED, "FRAMECHANGED"},
      {SWP_SHOWWINDOW, "SHOWWINDOW"}, {SWP_HIDEWINDOW, "HIDEWINDOW"}, {SWP_NOCOPYBITS, "NOCOPYBITS"},
      {SWP_NOOWNERZORDER, "NOOWNERZORDER"}};
  bool any = false;
  for (unsigned i = 0; i < sizeof kBits / sizeof kBits[0]; ++i)
    if (f & kBits[i].bit) {
      Out("%s%s", any ? "|" : "", kBits[i].name);
      any = true;
    }
  if (!any) Out("0");
}

static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_log) {
    switch (m) {
      case WM_CREATE: Out("  %s WM_CREATE\n", Tag(h)); break;
      case WM_SHOWWINDOW: Out("  %s WM_SHOWWINDOW %d\n", Tag(h), (int)w); break;
      case WM_WINDOWPOSCHANGING:
      case WM_WINDOWPOSCHANGED: {
        const WINDOWPOS *wp = (const WINDOWPOS *)l;
        Out("  %s %s %d,%d %dx%d ", Tag(h), m == WM_WINDOWPOSCHANGING ? "WM_WINDOWPOSCHANGING" : "WM_WINDOWPOSCHANGED",
               wp->x, wp->y, wp->cx, wp->cy);
        Flags(wp->flags & ~0x1800u);  // leaving out Wine's internal state bits
        Out("\n");
        break;
      }
      case WM_MOVE: Out("  %s WM_MOVE %d,%d\n", Tag(h), (short)LOWORD(l), (short)HIWORD(l)); break;
      case WM_SIZE: Out("  %s WM_SIZE %dx%d\n", Tag(h), LOWORD(l), HIWORD(l)); break;
      case WM_ERASEBKGND: Out("  %s WM_ERASEBKGND\n", Tag(h)); break;
      default: break;
    }
  }
  // Handled with logging off too: BeginPaint clears the update region, and without that WM_PAINT
  // would keep coming back and Pump would not end.
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    if (g_log)
      Out("  %s WM_PAINT rcPaint %ld,%ld,%ld,%ld fErase %d\n", Tag(h), ps.rcPaint.left, ps.rcPaint.top,
             ps.rcPaint.right, ps.rcPaint.bottom, ps.fErase);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

static void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, 0, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

static void Update(const char *what) {
  Out("  %s:", what);
  HWND all[] = {g_p, g_c, g_g};
  for (int i = 0; i < 3; ++i) {
    RECT r;
    if (GetUpdateRect(all[i], &r, FALSE))
      Out(" %s (%ld,%ld,%ld,%ld)", Tag(all[i]), r.left, r.top, r.right, r.bottom);
    else
      Out(" %s none", Tag(all[i]));
  }
  Out("\n");
}

// Everything painted, nothing logged.
static void Settle() {
  bool was = g_log;
  g_log = false;
  UpdateWindow(g_p);
  Pump();
  g_log = was;
}

std::string RunProbe() {
  // Clears the text and the handles, so that a second run in the same process starts empty and Tag
  // cannot match a handle from an earlier run.
  g_out.clear();
  g_p = g_c = g_g = g_n = nullptr;
  HINSTANCE inst = GetModuleHandleW(0);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = u"WpProbe";
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  RegisterClassW(&wc);
  g_p = CreateWindowExW(0, u"WpProbe", u"p", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 200, 200, 0, 0, inst, 0);
  Pump();
  g_log = true;

  Out("1 a visible child created with its position and size\n");
  g_c = CreateWindowExW(0, u"WpProbe", u"c", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 10, 20, 120, 100, g_p, 0, inst, 0);
  Out("  created\n");
  Settle();
  Out("2 a hidden child created with its size, then shown\n");
  // Left without WS_VISIBLE so that the messages of showing it fall between "created" and "shown".
  // It covers 150 to 180 both ways, clear of c, which ends at 130,120.
  g_n = CreateWindowExW(0, u"WpProbe", u"n", WS_CHILD, 150, 150, 30, 30, g_p, 0, inst, 0);
  Out("  created\n");
  ShowWindow(g_n, SW_SHOW);
  Out("  shown\n");
  Settle();
  DestroyWindow(g_n);
  g_n = 0;
  Settle();
  g_log = false;
  g_g = CreateWindowExW(0, u"WpProbe", u"g", WS_CHILD | WS_VISIBLE, 10, 10, 50, 40, g_c, 0, inst, 0);
  Settle();
  g_log = true;

  Out("3 InvalidateRect(p, NULL, TRUE)\n");
  InvalidateRect(g_p, 0, TRUE);
  Update("update");
  Settle();
  Out("4 InvalidateRect(c, NULL, TRUE)\n");
  InvalidateRect(g_c, 0, TRUE);
  Update("update");
  Settle();
  Out("5 InvalidateRect(g, NULL, TRUE)\n");
  InvalidateRect(g_g, 0, TRUE);
  Update("update");
  Settle();

  Out("6 SetWindowPos(c) moved by 30,0\n");
  // Only x changes, from 10 to 40. The two zero sizes and the zero insert-after handle are ignored
  // because of SWP_NOSIZE and SWP_NOZORDER.
  SetWindowPos(g_c, 0, 40, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Out("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  Settle();
  Out("7 MoveWindow(c) moved and resized, repaint TRUE\n");
  // From 40,20 at 120x100 to 20,30 at 100x120: c moves left and down, loses 20 in width and gains
  // 20 in height.
  MoveWindow(g_c, 20, 30, 100, 120, TRUE);
  Out("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  Settle();
  Out("8 MoveWindow(c) moved back, repaint FALSE\n");
  MoveWindow(g_c, 10, 20, 120, 100, FALSE);
  Out("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  Settle();
  Out("9 SetWindowPos(g) moved by 0,20 inside c\n");
  SetWindowPos(g_g, 0, 10, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Out("  returned\n");
  Update("update");
  Pump();
  Update("after the paints");
  // Logging stops first, so the destruction of p, and of c and g with it, stays out of the text.
  g_log = false;
  DestroyWindow(g_p);
  UnregisterClassW(u"WpProbe", inst);
  return g_out;
}

TEST(WindowPosTest, ChildrenAreCreatedMovedErasedAndPaintedAsOnTheDesktop) {
  std::filesystem::path base = testsupport::MakeScratchFolder("cesim-wp");
  ASSERT_FALSE(base.empty());
  ASSERT_NE(testsupport::BootAsGallery(base), 0u);
  std::string seen = RunProbe();
  // The device is shut down and its folder removed before the comparison, so a mismatch leaves
  // nothing behind.
  testsupport::ShutdownAndRemove(base);
  std::ifstream expected(PROBE_DIR "/windowposprobe.expected");
  ASSERT_TRUE(expected.good());
  std::stringstream want;
  want << expected.rdbuf();
  EXPECT_EQ(seen, want.str());
}

}  // namespace
