// The standard vertical scroll bar: the client area it takes, its settings,
// hit testing, the pen on it and its pixels.
#include "WmFixture.h"

namespace wmtest {
namespace {

// What the scroll-bar window receives of the messages these tests look at.
std::vector<Received> g_bar;

// While the window scrolls: the screen pixel at g_probe (the arrow's face
// when it is pushed), and after how many line scrolls the pen is lifted
// (g_liftAfter, 0: never) at g_lift.
std::vector<uint32_t> g_probed;
POINT g_probe = {-1, -1};
int g_liftAfter = 0;
POINT g_lift = {0, 0};
std::vector<DWORD> g_lineTicks;

LRESULT CALLBACK BarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_VSCROLL) {
    if (g_probe.x >= 0) g_probed.push_back(cesim::host::ScreenPixel(g_probe.x, g_probe.y));
    if (LOWORD(w) == SB_LINEDOWN || LOWORD(w) == SB_LINEUP) {
      g_lineTicks.push_back(GetTickCount());
      if (g_liftAfter > 0 && int(g_lineTicks.size()) == g_liftAfter) cesim::host::PenUp(g_lift.x, g_lift.y);
    }
  }
  switch (m) {
    case WM_SIZE: case WM_VSCROLL: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP: case WM_MOUSEMOVE: case WM_TIMER:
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
    g_probed.clear();
    g_probe = POINT{-1, -1};
    g_liftAfter = 0;
    g_lineTicks.clear();
  }
  // A 100 x 200 window at (20, 40) whose bar scrolls 0..599 by pages of 200:
  // at 96 dpi arrows of 13 pixels at 0..12 and 187..199, between them a shaft
  // of 174 with a thumb of 58 (a third), at 13..70 for position 0, 71..128
  // for 200 and 129..186 for 400.
  HWND Bar() {
    HWND h = CreateWindowExW(0, u"BarWindow", u"bar", WS_VISIBLE, 20, 40, 100, 200, nullptr, nullptr, instance_,
                             nullptr);
    EXPECT_NE(h, nullptr);
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 599, 200, 0, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
    g_bar.clear();
    return h;
  }
  // Holds the pen on the bar's down arrow until it has scrolled four lines:
  // four lines and the end of the scroll, the second line after the first
  // delay of 250 ms.
  void HoldDownArrowForFourLines() {
    const int x = 20 + 100 - 2;
    g_liftAfter = 4;
    g_lift = POINT{x, 40 + 195};
    ASSERT_TRUE(cesim::host::PenDown(x, 40 + 195));
    Pump();
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}));
    ASSERT_EQ(g_lineTicks.size(), 4u);
    EXPECT_GE(g_lineTicks[1] - g_lineTicks[0], 250u);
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
  Bar();
  const int x = 20 + 100 - 2;
  // Below the thumb (which is at the top): a page down, then the end.
  ASSERT_TRUE(cesim::host::Tap(x, 40 + 150));
  Pump();
  EXPECT_EQ(Codes(), (std::vector<WPARAM>{SB_PAGEDOWN, SB_ENDSCROLL}));
  EXPECT_EQ(Count(WM_NCLBUTTONDOWN), 1);
  EXPECT_EQ(Count(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(g_bar.front().msg, UINT(WM_NCLBUTTONDOWN));
  EXPECT_EQ(g_bar.front().wParam, WPARAM(HTVSCROLL));
  EXPECT_EQ(g_bar.front().lParam, MAKELPARAM(x, 40 + 150));  // screen coordinates
  EXPECT_EQ(GetCapture(), nullptr);

  // In the client area the tap is the window's, in client coordinates.
  g_bar.clear();
  ASSERT_TRUE(cesim::host::Tap(20 + 10, 40 + 15));
  Pump();
  EXPECT_TRUE(Codes().empty());
  ASSERT_EQ(Count(WM_LBUTTONDOWN), 1);
  EXPECT_EQ(g_bar.front().lParam, MAKELPARAM(10, 15));
  EXPECT_EQ(Count(WM_LBUTTONUP), 1);
}

// What a tap (press and release together) on each part of the bar sends: the
// arrows a line, the shaft a page on its side of the thumb, the thumb its
// position; an arrow at the end it points to still sends its line (the
// window clamps), and so does one disabled by EnableScrollBar, which is only
// drawn gray, and a bar disabled as a whole (tests/cesim/wm/scrollbarprobe.cpp);
// a tap on the thumb tracks from the position of the thumb's pixel.
TEST_F(ScrollBarTest, EachPartOfTheBarSendsItsScroll) {
  struct Case {
    const char *what;
    int pos;
    UINT disabled;
    int y;  // in the window
    std::vector<WPARAM> codes;
  };
  const std::vector<Case> cases = {
      {"up arrow", 200, ESB_ENABLE_BOTH, 5, {SB_LINEUP, SB_ENDSCROLL}},
      {"up arrow's last row", 200, ESB_ENABLE_BOTH, 12, {SB_LINEUP, SB_ENDSCROLL}},
      {"down arrow", 200, ESB_ENABLE_BOTH, 195, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"down arrow's first row", 200, ESB_ENABLE_BOTH, 187, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"shaft above the thumb", 200, ESB_ENABLE_BOTH, 40, {SB_PAGEUP, SB_ENDSCROLL}},
      {"shaft's first row", 200, ESB_ENABLE_BOTH, 13, {SB_PAGEUP, SB_ENDSCROLL}},
      {"shaft below the thumb", 200, ESB_ENABLE_BOTH, 150, {SB_PAGEDOWN, SB_ENDSCROLL}},
      {"shaft's last row", 200, ESB_ENABLE_BOTH, 186, {SB_PAGEDOWN, SB_ENDSCROLL}},
      {"thumb", 200, ESB_ENABLE_BOTH, 100,
       {MAKEWPARAM(SB_THUMBTRACK, 200), MAKEWPARAM(SB_THUMBPOSITION, 200), SB_ENDSCROLL}},
      // Position 50 is 14.5 pixels down the 116 free ones: the thumb is at the
      // nearest pixel, 15, which stands for position 52 (15 * 400 / 116).
      {"thumb between two pixels", 50, ESB_ENABLE_BOTH, 50,
       {MAKEWPARAM(SB_THUMBTRACK, 52), MAKEWPARAM(SB_THUMBPOSITION, 52), SB_ENDSCROLL}},
      {"thumb at the top, below the up arrow", 0, ESB_ENABLE_BOTH, 13,
       {MAKEWPARAM(SB_THUMBTRACK, 0), MAKEWPARAM(SB_THUMBPOSITION, 0), SB_ENDSCROLL}},
      {"up arrow at the top", 0, ESB_ENABLE_BOTH, 5, {SB_LINEUP, SB_ENDSCROLL}},
      {"down arrow at the end", 400, ESB_ENABLE_BOTH, 195, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"thumb at the end, above the down arrow", 400, ESB_ENABLE_BOTH, 186,
       {MAKEWPARAM(SB_THUMBTRACK, 400), MAKEWPARAM(SB_THUMBPOSITION, 400), SB_ENDSCROLL}},
      {"up arrow disabled", 200, ESB_DISABLE_UP, 5, {SB_LINEUP, SB_ENDSCROLL}},
      {"down arrow disabled", 200, ESB_DISABLE_DOWN, 195, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"shaft above the thumb, the up arrow disabled", 200, ESB_DISABLE_UP, 40, {SB_PAGEUP, SB_ENDSCROLL}},
      {"down arrow with the up one disabled", 200, ESB_DISABLE_UP, 195, {SB_LINEDOWN, SB_ENDSCROLL}},
      // Disabled as a whole the bar has no thumb, yet its arrows still send
      // their lines and the whole shaft pages up.
      {"both disabled: up arrow", 200, ESB_DISABLE_BOTH, 5, {SB_LINEUP, SB_ENDSCROLL}},
      {"both disabled: shaft's first row", 200, ESB_DISABLE_BOTH, 13, {SB_PAGEUP, SB_ENDSCROLL}},
      {"both disabled: shaft where the thumb was", 200, ESB_DISABLE_BOTH, 100, {SB_PAGEUP, SB_ENDSCROLL}},
      {"both disabled: shaft's last row", 200, ESB_DISABLE_BOTH, 186, {SB_PAGEUP, SB_ENDSCROLL}},
      {"both disabled: down arrow", 200, ESB_DISABLE_BOTH, 195, {SB_LINEDOWN, SB_ENDSCROLL}},
  };
  HWND h = Bar();
  const int x = 20 + 100 - 2;
  for (const Case &c : cases) {
    SetScrollPos(h, SB_VERT, c.pos, TRUE);
    EnableScrollBar(h, SB_VERT, c.disabled);
    g_bar.clear();
    ASSERT_TRUE(cesim::host::Tap(x, 40 + c.y)) << c.what;
    Pump();
    EXPECT_EQ(Codes(), c.codes) << c.what;
    EXPECT_EQ(GetCapture(), nullptr) << c.what;
  }
}

// Held on an arrow, the press repeats on the device clock: at once, after
// the first delay, then at the shorter rate, each a line; the arrow is drawn
// pushed meanwhile and released after.
TEST_F(ScrollBarTest, AnArrowHeldDownRepeatsAndIsDrawnPushed) {
  HWND h = Bar();
  UpdateWindow(h);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  g_probe = POINT{20 + 100 - bar + 1, 40 + 199 - 1};  // the down arrow's face, away from its triangle
  const uint32_t face = 0xC0C0C0, pushed = 0xA0A0A0;
  EXPECT_EQ(cesim::host::ScreenPixel(g_probe.x, g_probe.y), face);
  HoldDownArrowForFourLines();
  if (HasFatalFailure()) return;
  EXPECT_GE(g_lineTicks[2] - g_lineTicks[1], 50u);
  EXPECT_LT(g_lineTicks[2] - g_lineTicks[1], g_lineTicks[1] - g_lineTicks[0]);
  EXPECT_EQ(g_probed, (std::vector<uint32_t>{pushed, pushed, pushed, pushed, face}));
  EXPECT_EQ(cesim::host::ScreenPixel(g_probe.x, g_probe.y), face);
  EXPECT_EQ(GetCapture(), nullptr);
}

// The repeat runs on a timer of the system's, which no id of the window's own
// can meet: a timer the window set with any id keeps running through a held
// arrow (its WM_TIMER reaches the window meanwhile), outlives the release,
// and never adds a line.
TEST_F(ScrollBarTest, TheWindowsOwnTimersLiveThroughAHeldArrow) {
  HWND h = Bar();
  const std::vector<UINT_PTR> ids = {0xFFFE, 0xFFFF, 1};
  for (UINT_PTR id : ids) ASSERT_EQ(SetTimer(h, id, 20, nullptr), id);
  HoldDownArrowForFourLines();
  if (HasFatalFailure()) return;
  for (UINT_PTR id : ids) {
    int fired = 0;
    for (const Received &r : g_bar) fired += r.msg == WM_TIMER && r.wParam == id;
    EXPECT_GT(fired, 0) << id;
    EXPECT_TRUE(KillTimer(h, id)) << id;  // still set after the release
  }
}

TEST_F(ScrollBarTest, TheThumbFollowsThePen) {
  HWND h = Bar();
  const int x = 20 + 100 - 2;
  // The thumb is 58 pixels of the 174-pixel shaft between the arrows (page
  // 200 of 600), so 116 are free for the 400 positions; dragged down by 40
  // pixels, the position goes 40 * 400 / 116 (about 138) down.
  ASSERT_TRUE(cesim::host::PenDown(x, 40 + 20));
  ASSERT_TRUE(cesim::host::PenMove(x, 40 + 40));
  ASSERT_TRUE(cesim::host::PenMove(x, 40 + 60));
  ASSERT_TRUE(cesim::host::PenUp(x, 40 + 60));
  Pump();
  std::vector<WPARAM> codes = Codes();
  ASSERT_EQ(codes.size(), 5u);
  EXPECT_EQ(codes[0], MAKEWPARAM(SB_THUMBTRACK, 0));  // at the press
  EXPECT_EQ(LOWORD(codes[1]), SB_THUMBTRACK);
  EXPECT_EQ(LOWORD(codes[2]), SB_THUMBTRACK);
  EXPECT_LT(HIWORD(codes[1]), HIWORD(codes[2]));
  EXPECT_EQ(LOWORD(codes[3]), SB_THUMBPOSITION);
  EXPECT_EQ(HIWORD(codes[3]), HIWORD(codes[2]));
  EXPECT_NEAR(int(HIWORD(codes[3])), 138, 2);
  EXPECT_EQ(codes[4], WPARAM(SB_ENDSCROLL));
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
  const uint32_t face = 0xC0C0C0, glyph = 0;
  EXPECT_EQ(cesim::host::ScreenPixel(left, 40 + 20), track);   // the thumb's one-pixel margin
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 20), thumb);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 150), track);
  EXPECT_EQ(cesim::host::ScreenPixel(left - 1, 40 + 10), 0xFFFFFFu);  // the client, painted white
  // The arrows: the bar's width square at each end, a triangle pointing
  // out (its point at the middle, three rows at 96 dpi).
  EXPECT_EQ(cesim::host::ScreenPixel(left + 1, 40 + 1), face);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 6, 40 + 5), glyph);      // the up triangle's point
  EXPECT_EQ(cesim::host::ScreenPixel(left + 4, 40 + 5), face);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 4, 40 + 7), glyph);      // its base, five wide
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 12), face);      // the arrow's last row, the thumb below
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 13), thumb);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 6, 40 + 187 + 7), glyph);  // the down triangle's point
  EXPECT_EQ(cesim::host::ScreenPixel(left + 4, 40 + 187 + 7), face);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 4, 40 + 187 + 5), glyph);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 186), track);
  // Moved by SetScrollPos, the thumb is drawn anew, ending above the down arrow.
  SetScrollPos(h, SB_VERT, 400, TRUE);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 20), track);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 186), thumb);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 190), face);
  // A disabled arrow's triangle is gray; a bar that cannot scroll has no
  // thumb and both arrows gray.
  EnableScrollBar(h, SB_VERT, ESB_DISABLE_DOWN);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 6, 40 + 187 + 7), 0x808080u);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 6, 40 + 5), glyph);
  EnableScrollBar(h, SB_VERT, ESB_DISABLE_BOTH);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 6, 40 + 5), 0x808080u);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 186), track);
  EnableScrollBar(h, SB_VERT, ESB_ENABLE_BOTH);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 186), thumb);
  // A window in front covers it; what the window uncovers is drawn again.
  HWND front = CreateWindowExW(0, u"BarWindow", u"front", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, instance_,
                               nullptr);
  UpdateWindow(front);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 180), 0xFFFFFFu);
  DestroyWindow(front);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 180), thumb);
  // A client device context cannot draw over the bar.
  HDC dc = GetDC(h);
  RECT all = {0, 0, 100, 200};
  FillRect(dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(h, dc);
  EXPECT_EQ(cesim::host::ScreenPixel(left - 1, 40 + 10), 0u);
  EXPECT_EQ(cesim::host::ScreenPixel(left + 3, 40 + 180), thumb);
}

}  // namespace
}  // namespace wmtest
