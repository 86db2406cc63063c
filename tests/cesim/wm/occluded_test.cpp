// Windows covered by other windows: what InvalidateRect puts in their update
// regions, that they are painted without drawing over what is in front of
// them, and that what a covering window uncovers is painted when it goes.
#include "WmFixture.h"

using namespace wmtest;

namespace {

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00;

uint32_t Px(int x, int y) { return cesim::host::ScreenPixel(x, y); }

void Fill(HWND h, RECT r, COLORREF c) {
  HDC dc = GetDC(h);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
  ReleaseDC(h, dc);
}

// Paints all it is allowed to green and keeps what BeginPaint said.
std::vector<RECT> g_rcPaint;
LRESULT CALLBACK GreenPainter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    Log().push_back(Received{h, m, w, l});
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    g_rcPaint.push_back(ps.rcPaint);
    HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
    RECT all = {-1000, -1000, 1000, 1000};
    FillRect(dc, &all, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return RecordingProc(h, m, w, l);
}

RECT UpdateRectOf(HWND h) {
  RECT r = {0, 0, 0, 0};
  GetUpdateRect(h, &r, FALSE);
  return r;
}

std::string Str(RECT r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// Another program's window: made, filled red and kept by a thread of its own
// with a message loop, until the object goes.
class OtherProgramWindow {
 public:
  OtherProgramWindow(HINSTANCE instance, RECT r) {
    program_.Run([&] {
      hwnd_ = CreateWindowExW(0, u"Recorder", u"other", WS_VISIBLE, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, nullptr, nullptr, instance, nullptr);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      Fill(hwnd_, RECT{0, 0, 1000, 1000}, RGB(255, 0, 0));
    });
  }
  ~OtherProgramWindow() {
    program_.Run([this] { DestroyWindow(hwnd_); });
  }
  HWND hwnd() const { return hwnd_; }

 private:
  Program program_;
  HWND hwnd_ = nullptr;
};

class OccludedTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    g_rcPaint.clear();
  }
  // The window behind: 100x100 at the screen's corner, painting green.
  HWND Back() {
    HWND h = Top(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GreenPainter));
    return h;
  }
  // A window of this program in front, filled red.
  HWND Front(RECT r) {
    HWND h = Top(WS_VISIBLE, nullptr, r);
    Pump();
    Fill(h, RECT{0, 0, 1000, 1000}, RGB(255, 0, 0));
    return h;
  }
  // Invalidates `back` whole and checks its update region, its one paint and
  // that red stays at `covered` (screen) while green comes at `shown` (when
  // given).  rcPaint is what of the update region the window shows.
  void InvalidateAndPaint(HWND back, POINT covered, const POINT *shown, RECT rcPaint) {
    Pump();
    ValidateRect(back, nullptr);
    Log().clear();
    g_rcPaint.clear();
    ASSERT_TRUE(InvalidateRect(back, nullptr, FALSE));
    EXPECT_EQ(Str(UpdateRectOf(back)), "0,0,100,100");
    Pump();
    EXPECT_EQ(OrderOf(Only({WM_PAINT})), (Order{{back, WM_PAINT}}));
    ASSERT_EQ(g_rcPaint.size(), 1u);
    EXPECT_EQ(Str(g_rcPaint[0]), Str(rcPaint));
    EXPECT_EQ(Px(covered.x, covered.y), kRed);
    if (shown) {
      EXPECT_EQ(Px(shown->x, shown->y), kGreen);
    }
    RECT r;
    EXPECT_FALSE(GetUpdateRect(back, &r, FALSE));
  }
};

TEST_F(OccludedTest, ACoveredWindowIsPaintedWithoutDrawingOverTheWindowInFront) {
  HWND back = Back();
  // Half under a window of its own program.
  HWND front = Front(RECT{50, 0, 150, 100});
  POINT left = {10, 10};
  InvalidateAndPaint(back, POINT{60, 50}, &left, RECT{0, 0, 50, 100});
  // Wholly under it.
  SetWindowPos(front, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  Pump();
  Fill(front, RECT{0, 0, 1000, 1000}, RGB(255, 0, 0));
  InvalidateAndPaint(back, POINT{50, 50}, nullptr, RECT{0, 0, 0, 0});
  DestroyWindow(front);
  Pump();
  // Wholly under another program's window.
  {
    OtherProgramWindow other(instance_, RECT{0, 0, 120, 120});
    InvalidateAndPaint(back, POINT{50, 50}, nullptr, RECT{0, 0, 0, 0});
  }
}

TEST_F(OccludedTest, WhatTheWindowInFrontUncoversIsPaintedOnce) {
  struct Case {
    const char *name;
    bool paintedUnderIt;  // the covered window painted (nothing showing) before the front one goes
    int how;              // 0 moved away, 1 hidden, 2 destroyed
  } cases[] = {
      {"invalid while covered, front moved", false, 0},
      {"painted while covered, front moved", true, 0},
      {"painted while covered, front hidden", true, 1},
      {"painted while covered, front destroyed", true, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HWND back = Back();
    HWND front = Front(RECT{0, 0, 100, 100});
    Pump();
    InvalidateRect(back, nullptr, TRUE);
    if (c.paintedUnderIt) Pump();
    EXPECT_EQ(Px(50, 50), kRed);
    Log().clear();
    if (c.how == 0) SetWindowPos(front, nullptr, 100, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (c.how == 1) ShowWindow(front, SW_HIDE);
    if (c.how == 2) DestroyWindow(front);
    EXPECT_EQ(Str(UpdateRectOf(back)), "0,0,100,100");
    Pump();
    std::vector<Received> paints;
    for (const Received &r : Only({WM_PAINT}))
      if (r.hwnd == back) paints.push_back(r);
    EXPECT_EQ(paints.size(), 1u);
    EXPECT_EQ(Px(50, 50), kGreen);
    DestroyWindow(back);
    if (c.how != 2) DestroyWindow(front);
    Pump();
  }
}

// A window that goes (moved away, hidden, destroyed) uncovers only what it
// showed: the windows in front of it, of this program or another, have
// nothing to paint, and the window behind gets only the part that the going
// window showed, not what the window in front still covers.
TEST_F(OccludedTest, AWindowThatGoesUncoversOnlyWhatItShowed) {
  struct Case {
    const char *name;
    bool otherProgram;  // the window in front is another program's
    int how;            // 0 moved away, 1 hidden, 2 destroyed
  } cases[] = {
      {"moved away, this program's window in front", false, 0},
      {"hidden, this program's window in front", false, 1},
      {"destroyed, this program's window in front", false, 2},
      {"moved away, another program's window in front", true, 0},
      {"hidden, another program's window in front", true, 1},
      {"destroyed, another program's window in front", true, 2},
  };
  const RECT frontRect = {50, 0, 150, 100};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HWND back = Back();
    HWND going = Top(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});
    std::unique_ptr<OtherProgramWindow> other;
    HWND front;
    if (c.otherProgram) {
      other = std::make_unique<OtherProgramWindow>(instance_, frontRect);
      front = other->hwnd();
    } else {
      front = Front(frontRect);
    }
    Pump();
    ValidateRect(back, nullptr);
    ASSERT_FALSE(GetUpdateRect(front, nullptr, FALSE));
    if (c.how == 0) SetWindowPos(going, nullptr, 0, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (c.how == 1) ShowWindow(going, SW_HIDE);
    if (c.how == 2) DestroyWindow(going);
    EXPECT_EQ(Str(UpdateRectOf(front)), "0,0,0,0");
    EXPECT_EQ(Str(UpdateRectOf(back)), "0,0,50,100");
    other.reset();
    if (!c.otherProgram) DestroyWindow(front);
    if (c.how != 2) DestroyWindow(going);
    DestroyWindow(back);
    Pump();
  }
}

// A child that shrinks, moves or hides uncovers its parent within their
// top-level window also where another top-level window covers them both, as
// under Win32 each top-level window keeps a surface of its own (occludedprobe
// case 9): the parent gets that part in its update region and a WM_PAINT.
TEST_F(OccludedTest, AChildChangingUnderAnotherWindowUncoversItsParent) {
  const struct {
    const char *name;
    bool otherProgram;
    int how;  // 0 shrunk to 50x50, 1 moved to 100,100, 2 hidden
    const char *update;
  } cases[] = {
      {"shrunk, this program's window in front", false, 0, "0,0,100,100"},
      {"moved, this program's window in front", false, 1, "0,0,100,100"},
      {"hidden, this program's window in front", false, 2, "0,0,100,100"},
      {"shrunk, another program's window in front", true, 0, "0,0,100,100"},
      {"moved, another program's window in front", true, 1, "0,0,100,100"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    HWND parent = Top(WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
    SetWindowLongPtrW(parent, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GreenPainter));
    HWND child = Child(parent, 1, RECT{0, 0, 100, 100});
    std::unique_ptr<OtherProgramWindow> other;
    HWND front = nullptr;
    if (c.otherProgram) {
      other = std::make_unique<OtherProgramWindow>(instance_, RECT{0, 0, 200, 200});
    } else {
      front = Front(RECT{0, 0, 200, 200});
    }
    Pump();
    ValidateRect(parent, nullptr);
    Log().clear();
    if (c.how == 0) SetWindowPos(child, nullptr, 0, 0, 50, 50, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (c.how == 1) SetWindowPos(child, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (c.how == 2) ShowWindow(child, SW_HIDE);
    EXPECT_EQ(Str(UpdateRectOf(parent)), c.update);
    Pump();
    EXPECT_EQ(OrderOf(Only({WM_PAINT})), (Order{{parent, WM_PAINT}}));
    EXPECT_EQ(Px(10, 10), kRed);  // painted under the window in front, not over it
    other.reset();
    if (front) DestroyWindow(front);
    DestroyWindow(parent);
    Pump();
  }
}

TEST_F(OccludedTest, OnlyTheParentsAndTheVisibleChildrenCutTheUpdateRegion) {
  HWND top = Top(WS_VISIBLE, nullptr, RECT{0, 0, 200, 200});
  HWND lower = Child(top, 1, RECT{0, 0, 100, 100});
  HWND upper = Child(top, 2, RECT{50, 50, 150, 150});
  HWND outside = Child(top, 3, RECT{150, 150, 250, 250});
  HWND inner = Child(upper, 4, RECT{0, 0, 100, 50});
  HWND offScreen = Top(WS_VISIBLE, nullptr, RECT{-50, -50, 150, 150});
  SetWindowPos(upper, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  Pump();
  struct Case {
    const char *name;
    HWND hwnd;
    const char *update;
  } cases[] = {
      {"under a sibling in front", lower, "0,0,100,100"},
      {"partly outside its parent", outside, "0,0,50,50"},
      {"its child cut out", upper, "0,50,100,100"},
      {"partly off the screen", offScreen, "0,0,200,200"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ValidateRect(c.hwnd, nullptr);
    InvalidateRect(c.hwnd, nullptr, FALSE);
    EXPECT_EQ(Str(UpdateRectOf(c.hwnd)), c.update);
  }
  // What the sibling in front shows stays its own when the lower one paints.
  DestroyWindow(offScreen);
  Pump();
  SetWindowLongPtrW(lower, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GreenPainter));
  Fill(inner, RECT{0, 0, 100, 50}, RGB(255, 0, 0));
  InvalidateRect(lower, nullptr, FALSE);
  Pump();
  EXPECT_EQ(Px(10, 10), kGreen);
  EXPECT_EQ(Px(60, 60), kRed);
}

}  // namespace
