// What the live window relies on: the screen observer hears of drawing on the
// screen (and only there), and pen moves reach the window under the pen.
#include "WmFixture.h"

using namespace wmtest;

namespace {

std::vector<Received> g_pen;

LRESULT CALLBACK PenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN || m == WM_MOUSEMOVE || m == WM_LBUTTONUP) g_pen.push_back(Received{h, m, w, l});
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WmTest, ScreenObserverHearsOfDrawingOnTheScreen) {
  HWND top = Top();
  Pump();
  std::atomic<int> calls{0};
  cesim::host::SetScreenObserver([&calls] { ++calls; });
  // Drawing into a bitmap is not drawing on the screen.
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(8, 8, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  calls = 0;
  PatBlt(mem, 0, 0, 8, 8, BLACKNESS);
  RECT r = {0, 0, 8, 8};
  DrawTextW(mem, u"x", 1, &r, DT_SINGLELINE);
  EXPECT_EQ(calls, 0);
  // A window's device context and the screen's are.
  HDC dc = GetDC(top);
  PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
  EXPECT_GT(calls, 0);
  calls = 0;
  HDC screen = GetDC(nullptr);
  ExtTextOutW(screen, 0, 0, 0, nullptr, u"x", 1, nullptr);
  EXPECT_GT(calls, 0);
  // So is a window that goes away and leaves desktop behind.
  calls = 0;
  DestroyWindow(top);
  EXPECT_GT(calls, 0);
  // Removed: no more calls.
  cesim::host::SetScreenObserver({});
  calls = 0;
  PatBlt(screen, 0, 0, 10, 10, WHITENESS);
  EXPECT_EQ(calls, 0);
  ReleaseDC(nullptr, screen);
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}

TEST_F(WmTest, PenMovesReachTheWindowUnderThePen) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = PenProc;
  wc.hInstance = instance_;
  wc.lpszClassName = u"Pen";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND top = Top();
  HWND pad = CreateWindowExW(0, u"Pen", u"", WS_CHILD | WS_VISIBLE, 20, 30, 100, 100, top, nullptr, instance_, nullptr);
  ASSERT_NE(pad, nullptr);
  Pump();
  g_pen.clear();
  ASSERT_TRUE(cesim::host::PenDown(25, 35));
  ASSERT_TRUE(cesim::host::PenMove(40, 60));
  ASSERT_TRUE(cesim::host::PenUp(41, 61));
  EXPECT_FALSE(cesim::host::PenMove(-1, -1));  // off the screen: nothing there
  Pump();
  ASSERT_EQ(g_pen.size(), 3u);
  EXPECT_EQ(g_pen[1].msg, UINT(WM_MOUSEMOVE));
  EXPECT_EQ(g_pen[1].hwnd, pad);
  EXPECT_EQ(g_pen[1].wParam, WPARAM(MK_LBUTTON));
  EXPECT_EQ(LOWORD(g_pen[1].lParam), 20);  // client coordinates
  EXPECT_EQ(HIWORD(g_pen[1].lParam), 30);
  EXPECT_EQ(g_pen[2].msg, UINT(WM_LBUTTONUP));
  DestroyWindow(top);
}

}  // namespace
