// The standard vertical scroll bar: the client area it takes, its settings,
// hit testing, the pen on it and its pixels.
#include "WmFixture.h"

namespace wmtest {
namespace {

// What the scroll-bar window receives of the messages these tests look at.
std::vector<Received> g_bar;

LRESULT CALLBACK BarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SIZE: case WM_VSCROLL: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP: case WM_MOUSEMOVE:
      g_bar.push_back(Received{h, m, w, l});
      break;
    default:
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

class ScrollBarTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = BarProc;
    wc.hInstance = instance_;
    wc.lpszClassName = u"BarWindow";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    ASSERT_NE(RegisterClassW(&wc), 0);
    g_bar.clear();
  }
  // A 100 x 200 window at (20, 40) whose bar scrolls 0..599 by pages of 200.
  HWND Bar() {
    HWND h = CreateWindowExW(0, u"BarWindow", u"bar", WS_VISIBLE, 20, 40, 100, 200, nullptr, nullptr, instance_,
                             nullptr);
    EXPECT_NE(h, nullptr);
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 599, 200, 0, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    g_bar.clear();
    return h;
  }
  static std::vector<WPARAM> Codes() {
    std::vector<WPARAM> out;
    for (const Received &r : g_bar)
      if (r.msg == WM_VSCROLL) out.push_back(r.wParam);
    return out;
  }
  static int Count(UINT msg) {
    int n = 0;
    for (const Received &r : g_bar) n += r.msg == msg;
    return n;
  }
};

TEST_F(ScrollBarTest, ShowingTheBarNarrowsTheClientAreaAndSendsWmSize) {
  HWND h = CreateWindowExW(0, u"BarWindow", u"bar", WS_VISIBLE, 20, 40, 100, 200, nullptr, nullptr, instance_,
                           nullptr);
  ASSERT_NE(h, nullptr);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    int max;
    UINT page;
    UINT mask;
    bool shown;
  } cases[] = {
      {599, 200, 0, true},                     // more than a page: shown
      {199, 200, 0, false},                    // everything fits: hidden
      {199, 200, SIF_DISABLENOSCROLL, true},   // fits, but kept (disabled)
      {300, 100, 0, true},
  };
  for (const Case &c : cases) {
    g_bar.clear();
    bool before = (GetWindowLongW(h, GWL_STYLE) & WS_VSCROLL) != 0;
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | c.mask, 0, c.max, c.page, 0, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    EXPECT_EQ((GetWindowLongW(h, GWL_STYLE) & WS_VSCROLL) != 0, c.shown) << c.max;
    RECT client, window;
    GetClientRect(h, &client);
    GetWindowRect(h, &window);
    EXPECT_EQ(client.right, c.shown ? 100 - bar : 100) << c.max;
    EXPECT_EQ(client.bottom, 200);
    // The client origin stays the window's top left.
    POINT o = {0, 0};
    ClientToScreen(h, &o);
    EXPECT_EQ(o.x, window.left);
    EXPECT_EQ(o.y, window.top);
    if (before != c.shown) {
      ASSERT_EQ(Count(WM_SIZE), 1) << c.max;
      EXPECT_EQ(g_bar[0].lParam, MAKELPARAM(client.right, client.bottom));
    } else {
      EXPECT_EQ(Count(WM_SIZE), 0) << c.max;
    }
  }
  // A resize reports the client size, not the window's.
  g_bar.clear();
  SetWindowPos(h, nullptr, 0, 0, 120, 150, SWP_NOMOVE | SWP_NOZORDER);
  ASSERT_EQ(Count(WM_SIZE), 1);
  EXPECT_EQ(g_bar[0].lParam, MAKELPARAM(120 - bar, 150));
}

TEST_F(ScrollBarTest, SettingsRoundTripAndAreKeptInRange) {
  HWND h = Bar();
  struct Case {
    UINT mask;
    int min, max;
    UINT page;
    int pos;
    int wantPos;
    UINT wantPage;
  } cases[] = {
      {SIF_POS, 0, 0, 0, 150, 150, 200},
      {SIF_POS, 0, 0, 0, 1000, 400, 200},  // at most nMax - (nPage - 1)
      {SIF_POS, 0, 0, 0, -5, 0, 200},
      {SIF_PAGE, 0, 0, 700, 0, 0, 600},    // the page at most the range
      {SIF_ALL, 10, 109, 50, 60, 60, 50},
  };
  for (const Case &c : cases) {
    SCROLLINFO set = {sizeof set, c.mask, c.min, c.max, c.page, c.pos, 0};
    EXPECT_EQ(SetScrollInfo(h, SB_VERT, &set, FALSE), c.wantPos);
    SCROLLINFO got = {sizeof got, SIF_ALL};
    ASSERT_TRUE(GetScrollInfo(h, SB_VERT, &got));
    EXPECT_EQ(got.nPos, c.wantPos);
    EXPECT_EQ(got.nPage, c.wantPage);
    EXPECT_EQ(got.nTrackPos, c.wantPos);
    EXPECT_EQ(GetScrollPos(h, SB_VERT), c.wantPos);
  }
  EXPECT_EQ(SetScrollPos(h, SB_VERT, 20, TRUE), 60);  // the old position
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 20);
  // Only the window's vertical bar exists here; bad arguments fail.
  SCROLLINFO si = {sizeof si, SIF_ALL};
  SetLastError(0);
  EXPECT_FALSE(GetScrollInfo(h, SB_HORZ, &si));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_SUPPORTED));
  si.cbSize = 3;
  EXPECT_FALSE(GetScrollInfo(h, SB_VERT, &si));
  EXPECT_EQ(SetScrollInfo(h, SB_VERT, nullptr, TRUE), 0);
  EXPECT_FALSE(GetScrollInfo(reinterpret_cast<HWND>(0x1234), SB_VERT, &si));
  // ShowScrollBar takes the bar away (and gives the client area back).
  EXPECT_TRUE(ShowScrollBar(h, SB_VERT, FALSE));
  RECT client;
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 100);
}

TEST_F(ScrollBarTest, HitTestingFindsTheBar) {
  HWND h = Bar();
  HWND child = CreateWindowExW(0, u"Recorder", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 100, 50, h, nullptr,
                               instance_, nullptr);
  ASSERT_NE(child, nullptr);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  struct Case {
    POINT screen;
    LRESULT hit;
  } cases[] = {
      {{20 + 50, 40 + 100}, HTCLIENT},
      {{20 + 100 - bar - 1, 40 + 199}, HTCLIENT},
      {{20 + 100 - bar, 40 + 100}, HTVSCROLL},
      {{20 + 99, 40}, HTVSCROLL},
      {{20 + 100, 40 + 100}, HTNOWHERE},
      {{5, 5}, HTNOWHERE},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(c.screen.x, c.screen.y)), c.hit)
        << c.screen.x << "," << c.screen.y;
  // Children are clipped to the client area: over the bar the window itself
  // is found, beside it the child.
  EXPECT_EQ(WindowFromPoint(POINT{20 + 99, 40 + 10}), h);
  EXPECT_EQ(WindowFromPoint(POINT{20 + 10, 40 + 10}), child);
  EXPECT_EQ(ChildWindowFromPoint(h, POINT{99, 10}), h);
  EXPECT_EQ(ChildWindowFromPoint(h, POINT{100, 10}), nullptr);
}

TEST_F(ScrollBarTest, ATapOnTheBarPagesAndNeverReachesTheClient) {
  HWND h = Bar();
  const int x = 20 + 100 - 2;
  // Below the thumb (which is at the top): a page down, then the end.
  ASSERT_TRUE(cesim::host::Tap(x, 40 + 190));
  Pump();
  EXPECT_EQ(Codes(), (std::vector<WPARAM>{SB_PAGEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(Count(WM_NCLBUTTONDOWN), 1);
  EXPECT_EQ(Count(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(g_bar.front().msg, UINT(WM_NCLBUTTONDOWN));
  EXPECT_EQ(g_bar.front().wParam, WPARAM(HTVSCROLL));
  EXPECT_EQ(g_bar.front().lParam, MAKELPARAM(x, 40 + 190));  // screen coordinates
  EXPECT_EQ(GetCapture(), nullptr);

  // Above the thumb once it has moved down.
  SetScrollPos(h, SB_VERT, 400, TRUE);
  g_bar.clear();
  ASSERT_TRUE(cesim::host::Tap(x, 40 + 5));
  Pump();
  EXPECT_EQ(Codes(), (std::vector<WPARAM>{SB_PAGEUP, SB_ENDSCROLL}));

  // In the client area the tap is the window's, in client coordinates.
  g_bar.clear();
  ASSERT_TRUE(cesim::host::Tap(20 + 10, 40 + 15));
  Pump();
  EXPECT_TRUE(Codes().empty());
  ASSERT_EQ(Count(WM_LBUTTONDOWN), 1);
  EXPECT_EQ(g_bar.front().lParam, MAKELPARAM(10, 15));
  EXPECT_EQ(Count(WM_LBUTTONUP), 1);
}

TEST_F(ScrollBarTest, TheThumbFollowsThePen) {
  HWND h = Bar();
  const int x = 20 + 100 - 2;
  // The thumb is a third of the 200-pixel track (page 200 of 600); dragged
  // down by 40 pixels, the position goes 40 * 400 / 133 (about 120) down; the thumb is 66 pixels, so 134 are free.
  ASSERT_TRUE(cesim::host::PenDown(x, 40 + 10));
  ASSERT_TRUE(cesim::host::PenMove(x, 40 + 30));
  ASSERT_TRUE(cesim::host::PenMove(x, 40 + 50));
  ASSERT_TRUE(cesim::host::PenUp(x, 40 + 50));
  Pump();
  std::vector<WPARAM> codes = Codes();
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_EQ(LOWORD(codes[0]), SB_THUMBTRACK);
  EXPECT_EQ(LOWORD(codes[1]), SB_THUMBTRACK);
  EXPECT_LT(HIWORD(codes[0]), HIWORD(codes[1]));
  EXPECT_EQ(LOWORD(codes[2]), SB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(codes[2]), HIWORD(codes[1]));
  EXPECT_NEAR(int(HIWORD(codes[2])), 120, 3);
  EXPECT_EQ(codes[3], WPARAM(SB_ENDSCROLL));
  EXPECT_EQ(Count(WM_MOUSEMOVE), 0);  // the loop took the pen's moves
  EXPECT_EQ(Count(WM_LBUTTONUP), 0);
  // The window moves the bar itself (the position is not changed by a drag).
  EXPECT_EQ(GetScrollPos(h, SB_VERT), 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollBarTest, TheSystemDrawsTheBar) {
  HWND h = Bar();
  UpdateWindow(h);
  const uint32_t track = 0xDCDCDC, thumb = 0x787878;
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  const int left = 20 + 100 - bar;
  EXPECT_EQ(cesim::host::ScreenPixel(left, 40 + 10), track);   // the thumb's one-pixel margin
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 10), thumb);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 150), track);
  EXPECT_EQ(cesim::host::ScreenPixel(left - 1, 40 + 10), 0xFFFFFFu);  // the client, painted white
  // Moved by SetScrollPos, the thumb is drawn anew.
  SetScrollPos(h, SB_VERT, 400, TRUE);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 10), track);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 190), thumb);
  // A window in front covers it; what the window uncovers is drawn again.
  HWND front = CreateWindowExW(0, u"BarWindow", u"front", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, instance_,
                               nullptr);
  UpdateWindow(front);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 190), 0xFFFFFFu);
  DestroyWindow(front);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 190), thumb);
  // A client device context cannot draw over the bar.
  HDC dc = GetDC(h);
  RECT all = {0, 0, 100, 200};
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(h, dc);
  EXPECT_EQ(cesim::host::ScreenPixel(left - 1, 40 + 10), 0u);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 190), thumb);
}

}  // namespace
}  // namespace wmtest
