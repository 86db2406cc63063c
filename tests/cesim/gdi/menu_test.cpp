// Popup menus: items and their states, item information, and opening a menu
// for a window.
#include "WmFixture.h"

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

}  // namespace
