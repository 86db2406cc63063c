// Popup menus: items and their states, item information, and opening a menu
// for a window.
#include "WmFixture.h"

#include <chrono>

using namespace wmtest;

namespace {

TEST_F(WmTest, EnableMenuItemAnswersThePreviousState) {
  HMENU m = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(m, MF_STRING, 4011, u"Camera"));
  ASSERT_TRUE(AppendMenuW(m, MF_SEPARATOR, 0, nullptr));
  ASSERT_TRUE(AppendMenuW(m, MF_STRING | MF_GRAYED, 4012, u"View"));
  EXPECT_EQ(GetMenuItemCount(m), 3);
  EXPECT_EQ(EnableMenuItem(m, 4011, MF_BYCOMMAND | MF_GRAYED), static_cast<DWORD>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(m, 4011, MF_BYCOMMAND | MF_ENABLED), static_cast<DWORD>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(m, 9999, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(EnableMenuItem(m, 2, MF_BYPOSITION | MF_ENABLED), static_cast<DWORD>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(m, 4012, MF_BYCOMMAND), static_cast<UINT>(MF_ENABLED));
  EXPECT_EQ(GetMenuState(m, 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(m, 77, MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_TRUE(DestroyMenu(m));
  EXPECT_EQ(EnableMenuItem(m, 4011, MF_GRAYED), 0xFFFFFFFFu);
  EXPECT_FALSE(DestroyMenu(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
}

// A process's menus go when it ends, with the submenus they hold; another
// process's stay, and lose the link to a submenu that went.
TEST_F(WmTest, EndedProcessLeavesNoMenus) {
  const DWORD mine = cesim::host::CurrentProcessId();
  HMENU kept = CreatePopupMenu();
  DWORD leaky = cesim::host::CreateProcess(u"\\windows\\leaky.exe");
  ASSERT_TRUE(cesim::host::ActAs(leaky));
  HMENU bar = CreateMenu();
  HMENU sub = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"File"));
  HMENU loose = CreatePopupMenu();
  ASSERT_TRUE(AppendMenuW(loose, MF_STRING, 4011, u"Camera"));
  ASSERT_TRUE(cesim::host::ActAs(mine));
  ASSERT_TRUE(AppendMenuW(kept, MF_POPUP, reinterpret_cast<UINT_PTR>(loose), u"Theirs"));
  cesim::host::EndProcess(leaky);
  for (HMENU h : {bar, sub, loose}) {
    EXPECT_FALSE(IsMenu(h));
    SetLastError(0);
    EXPECT_EQ(GetMenuItemCount(h), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  }
  ASSERT_TRUE(IsMenu(kept));
  EXPECT_EQ(GetMenuItemCount(kept), 1);
  EXPECT_EQ(GetSubMenu(kept, 0), nullptr);
  EXPECT_TRUE(DestroyMenu(kept));
}

TEST_F(WmTest, CommandsAreFoundInSubmenus) {
  HMENU top = CreatePopupMenu();
  HMENU sub = CreatePopupMenu();
  AppendMenuW(sub, MF_STRING, 23008, u"Edit");
  AppendMenuW(sub, MF_STRING, 23009, u"Copy");
  AppendMenuW(top, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Tools");
  EXPECT_EQ(EnableMenuItem(top, 23008, MF_GRAYED), static_cast<DWORD>(MF_ENABLED));
  EXPECT_EQ(GetMenuState(sub, 23008, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(top, 0, MF_BYPOSITION), static_cast<UINT>(MF_POPUP | (2 << 8)));
  EXPECT_EQ(GetSubMenu(top, 0), sub);
  EXPECT_EQ(GetMenuItemID(sub, 1), 23009u);
  // A menu cannot contain itself.
  EXPECT_FALSE(AppendMenuW(sub, MF_POPUP, reinterpret_cast<UINT_PTR>(top), u"Loop"));
  EXPECT_TRUE(DestroyMenu(top));
  EXPECT_FALSE(IsMenu(sub));
}

TEST_F(WmTest, MenuItemInfo) {
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING | MF_CHECKED, 7, u"Slideshow");
  MENUITEMINFOW mii = {};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_ID | MIIM_STATE | MIIM_TYPE;
  WCHAR text[5];
  mii.dwTypeData = text;
  mii.cch = 5;
  ASSERT_TRUE(GetMenuItemInfoW(m, 7, FALSE, &mii));
  EXPECT_EQ(mii.wID, 7u);
  EXPECT_EQ(mii.fState, static_cast<UINT>(MFS_CHECKED));
  EXPECT_EQ(mii.fType, static_cast<UINT>(MFT_STRING));
  EXPECT_EQ(std::u16string(text), u"Slid");
  EXPECT_EQ(mii.cch, 9u);
  mii.dwTypeData = nullptr;
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &mii));
  EXPECT_EQ(mii.cch, 9u);
  mii.cbSize = 12;
  EXPECT_FALSE(GetMenuItemInfoW(m, 7, FALSE, &mii));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  mii.cbSize = sizeof mii;
  EXPECT_FALSE(GetMenuItemInfoW(m, 8, FALSE, &mii));
  DestroyMenu(m);
}

// The frame grays the camera item when its menu opens, as the module does in pickers.
LRESULT CALLBACK GrayOnOpen(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITMENUPOPUP) EnableMenuItem(reinterpret_cast<HMENU>(w), 4011, MF_BYCOMMAND | MF_GRAYED);
  return RecordingProc(h, msg, w, l);
}

TEST_F(WmTest, OpeningAMenuAsksItsOwnerFirst) {
  HWND frame = Top();
  SetWindowLongPtrW(frame, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(GrayOnOpen));
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 4011, u"Camera");
  AppendMenuW(m, MF_STRING, 4012, u"View");
  Pump();
  Log().clear();
  cesim::host::ChooseMenuItem(4011);  // grayed by then: cannot be chosen
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 0, 0, frame, nullptr), 0);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].msg, static_cast<UINT>(WM_INITMENUPOPUP));
  EXPECT_EQ(Log()[0].wParam, reinterpret_cast<WPARAM>(m));
  std::vector<cesim::host::MenuItemView> seen = cesim::host::LastOpenedMenu();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].grayed);
  EXPECT_FALSE(seen[1].grayed);
  EXPECT_EQ(seen[1].text, u"View");

  cesim::host::ChooseMenuItem(4012);
  EXPECT_TRUE(TrackPopupMenuEx(m, 0, 0, 0, frame, nullptr));
  Log().clear();
  Pump();
  std::vector<Received> cmds = Only({WM_COMMAND});
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wParam, 4012u);
  // No choice: dismissed.
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 0, 0, frame, nullptr), 0);
  EXPECT_TRUE(cesim::host::OpenMenu(frame, m));
  DestroyMenu(m);
}

// Menus by hand: the user sees the menu on the screen and picks with the pen
// or the keys.  The user is a second thread; the menu's loop runs in the
// frame's thread (this one).  The items' places are set once the menu is
// shown and painted; the bound only keeps a broken menu from hanging the test.
std::vector<cesim::host::MenuItemView> WaitForShownMenu() {
  for (int i = 0; i < 60000; ++i) {
    std::vector<cesim::host::MenuItemView> v = cesim::host::LastOpenedMenu();
    if (!v.empty() && v[0].place.right > v[0].place.left) return v;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return {};
}

POINT Centre(const RECT &r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The darkest pixel of a screen rectangle, as the sum of its three channels.
int Darkest(const RECT &r) {
  int least = 3 * 255;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      uint32_t p = cesim::host::ScreenPixel(x, y);
      least = std::min(least, int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF));
    }
  return least;
}

// A frame that paints itself, to see the menu's pixels go.
LRESULT CALLBACK PaintsItself(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HBRUSH b = CreateSolidBrush(RGB(0x33, 0x66, 0x99));
    FillRect(dc, &ps.rcPaint, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return RecordingProc(h, msg, w, l);
}

TEST_F(WmTest, AMenuByHandIsDrawnAndChosenWithThePenOrTheKeys) {
  HWND frame = Top();
  SetWindowLongPtrW(frame, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(PaintsItself));
  InvalidateRect(frame, nullptr, TRUE);
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 4012, u"View");
  AppendMenuW(m, MF_STRING | MF_CHECKED, 4011, u"Camera");
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_STRING | MF_GRAYED, 4013, u"Slide Show");
  AppendMenuW(m, MF_STRING, 4014, u"Exit");
  Pump();
  const std::vector<uint32_t> before = cesim::host::ScreenPixels();
  cesim::host::SetMenusByHand(true);

  // Drawn: dark text, a check mark before "Camera", a gray line for the
  // separator, gray text for the grayed item.  A tap on the grayed item does
  // nothing; a tap on "Exit" chooses it.
  std::vector<cesim::host::MenuItemView> shown;
  int viewInk = -1, checkInk = -1, viewCheckColumn = -1, separatorInk = -1, grayedInk = -1;
  uint32_t separatorMiddle = 0;
  std::thread user([&] {
    shown = WaitForShownMenu();
    if (shown.size() != 5) return;
    const RECT &view = shown[0].place, &camera = shown[1].place, &sep = shown[2].place, &grayed = shown[3].place;
    viewInk = Darkest(view);
    checkInk = Darkest(RECT{camera.left, camera.top, camera.left + 14, camera.bottom});
    viewCheckColumn = Darkest(RECT{view.left, view.top, view.left + 14, view.bottom});
    separatorInk = Darkest(sep);
    separatorMiddle = cesim::host::ScreenPixel(Centre(sep).x, Centre(sep).y);
    grayedInk = Darkest(grayed);
    POINT g = Centre(grayed);
    cesim::host::Tap(g.x, g.y);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    POINT e = Centre(shown[4].place);
    cesim::host::Tap(e.x, e.y);
  });
  BOOL chosen = TrackPopupMenuEx(m, TPM_RETURNCMD | TPM_RIGHTALIGN | TPM_BOTTOMALIGN, 230, 300, frame, nullptr);
  user.join();
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(chosen, 4014);
  EXPECT_LT(viewInk, 3 * 80);                 // black text
  EXPECT_LT(checkInk, 3 * 80);                // the check mark
  EXPECT_EQ(viewCheckColumn, 3 * 255);        // no mark before an unchecked item
  EXPECT_EQ(separatorMiddle, 0x00808080u);    // the separator's line
  EXPECT_GE(separatorInk, 3 * 0x80);
  EXPECT_GT(grayedInk, 3 * 120);              // gray, not black
  EXPECT_LT(grayedInk, 3 * 255);
  // Placed as aligned: its right and bottom edges at the point.
  EXPECT_LE(shown[4].place.right, 230);
  EXPECT_LE(shown[4].place.bottom, 300);
  EXPECT_GT(shown[4].place.bottom, 280);
  // Gone from the screen and from the items' places.
  EXPECT_TRUE(cesim::host::LastOpenedMenu()[0].place.right == 0);
  Pump();
  EXPECT_TRUE(cesim::host::ScreenPixels() == before);

  // Keys: Down, Down, Up skip nothing choosable; Down twice more passes the
  // separator and the grayed item to "Exit", one more wraps to "View", and
  // Return chooses it: posted as WM_COMMAND.
  std::thread keys([&] {
    if (WaitForShownMenu().empty()) return;
    for (UINT vk : {VK_DOWN, VK_DOWN, VK_UP, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN})
      cesim::host::PressKey(vk);
  });
  Log().clear();
  EXPECT_TRUE(TrackPopupMenuEx(m, 0, 10, 10, frame, nullptr));
  keys.join();
  Pump();
  std::vector<Received> cmds = Only({WM_COMMAND});
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].wParam, 4012u);
  // The presses reach the menu, not the window with the focus (the last
  // release comes after the menu has closed).
  EXPECT_TRUE(Only({WM_KEYDOWN}).empty());

  // Escape, and a press outside the menu, dismiss it, also a press on a
  // window's scroll bar (a non-client press): the menu takes it.
  SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE, 0, 999, 320, 0, 0};
  SetScrollInfo(frame, SB_VERT, &si, TRUE);
  for (int way = 0; way < 3; ++way) {
    std::thread out([&] {
      if (WaitForShownMenu().empty()) return;
      if (way == 0) cesim::host::PressKey(VK_ESCAPE);
      else if (way == 1) cesim::host::Tap(200, 20);
      else cesim::host::Tap(238, 200);
    });
    EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 10, 100, frame, nullptr), 0) << way;
    out.join();
  }
  Log().clear();
  Pump();
  EXPECT_EQ(GetScrollPos(frame, SB_VERT), 0);
  ShowScrollBar(frame, SB_VERT, FALSE);

  // A queued choice still goes first, without showing anything.
  cesim::host::ChooseMenuItem(4011);
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 10, 10, frame, nullptr), 4011);
  cesim::host::SetMenusByHand(false);
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 10, 10, frame, nullptr), 0);
  DestroyMenu(m);
}

// The sizes the system draws with follow one scale on every density, 1 below
// 192 dpi and 2 from there (the device's two densities): the scroll bar's
// strip is what GetSystemMetrics says, and the menu worked by hand is laid
// out at the same scale (a separator's row is 7 pixels at scale 1).
TEST_F(WmTest, TheSystemsSizesFollowOneScaleOnEveryDensity) {
  struct Case {
    int dpi, scale;
  } cases[] = {{96, 1}, {131, 1}, {192, 2}, {288, 2}};
  for (const Case &c : cases) {
    ASSERT_TRUE(cesim::host::SetTestDisplay(480, 640, c.dpi, c.dpi));
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 13 * c.scale) << c.dpi;
    HWND frame = Top(WS_VISIBLE, nullptr, RECT{0, 0, 200, 300});
    SCROLLINFO si = {sizeof si, SIF_RANGE | SIF_PAGE, 0, 999, 100, 0, 0};
    SetScrollInfo(frame, SB_VERT, &si, TRUE);
    RECT client;
    GetClientRect(frame, &client);
    EXPECT_EQ(200 - client.right, GetSystemMetrics(SM_CXVSCROLL)) << c.dpi;

    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, 4012, u"View");
    AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(m, MF_STRING, 4014, u"Exit");
    cesim::host::SetMenusByHand(true);
    std::vector<cesim::host::MenuItemView> shown;
    std::thread user([&] {
      shown = WaitForShownMenu();
      cesim::host::PressKey(VK_ESCAPE);
    });
    TrackPopupMenuEx(m, TPM_RETURNCMD, 10, 10, frame, nullptr);
    user.join();
    cesim::host::SetMenusByHand(false);
    ASSERT_EQ(shown.size(), 3u) << c.dpi;
    EXPECT_EQ(shown[1].place.bottom - shown[1].place.top, 7 * c.scale) << c.dpi;
    DestroyMenu(m);
    DestroyWindow(frame);
  }
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
}

// The menu's state is on the windows the menu makes: a window of the menu's
// class that a program makes, whatever its creation parameter, paints as an
// empty window of the class and goes without harm.
TEST_F(WmTest, AProgramsWindowOfTheMenuClassHasNoMenuState) {
  HWND frame = Top();
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 4012, u"View");
  cesim::host::SetMenusByHand(true);
  std::thread user([] {
    if (!WaitForShownMenu().empty()) cesim::host::PressKey(VK_ESCAPE);
  });
  EXPECT_EQ(TrackPopupMenuEx(m, TPM_RETURNCMD, 10, 10, frame, nullptr), 0);  // the class is there now
  user.join();
  cesim::host::SetMenusByHand(false);
  int junk = 0;
  HWND own = CreateWindowExW(0, u"#32768", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, instance_, &junk);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(own, GWL_USERDATA), 0);
  UpdateWindow(own);
  EXPECT_TRUE(DestroyWindow(own));
  DestroyMenu(m);
}

}  // namespace
