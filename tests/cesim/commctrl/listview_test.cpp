// The list-view control "SysListView32" and image lists: items, states,
// rectangles, taps and keys with their notifications, scrolling, painting and
// destruction.
#include <gtest/gtest.h>

#include <functional>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "ScratchDevice.h"

#include <cesim/host.h>
#include <cesim/screen.h>

namespace {

// One notification as the parent received it.
struct Note {
  UINT code;
  int item;
  UINT newState;
  UINT oldState;
  POINT pt;
  LPARAM lParam;
  UINT_PTR id;
  HWND from;
  UINT changed = 0;
};

// Filled by ParentProc and shared by all the tests in order of arrival. A test clears it before
// the step whose notifications it wants to see.
std::vector<Note> g_notes;
// A nonzero answer to LVN_ITEMCHANGING forbids the change.
LRESULT g_answerChanging = FALSE;
LRESULT g_answerDeleteAll = FALSE;
// Custom draw: the answer to each stage (item stages get it for every item).
std::function<LRESULT(NMLVCUSTOMDRAW *)> g_customDraw;

LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NOTIFY) {
    const NMHDR *hdr = reinterpret_cast<const NMHDR *>(l);
    Note n{hdr->code, -1, 0, 0, {0, 0}, 0, hdr->idFrom, hdr->hwndFrom};
    if (hdr->code == NM_CUSTOMDRAW) {
      // item: the item's index; newState: the stage; lParam: the item's lParam.
      NMLVCUSTOMDRAW *cd = reinterpret_cast<NMLVCUSTOMDRAW *>(l);
      n.item = int(cd->nmcd.dwItemSpec);
      n.newState = cd->nmcd.dwDrawStage;
      n.oldState = cd->nmcd.uItemState;
      n.lParam = cd->nmcd.lItemlParam;
      g_notes.push_back(n);
      return g_customDraw ? g_customDraw(cd) : CDRF_DODEFAULT;
    }
    if (hdr->code != NM_SETFOCUS && hdr->code != NM_KILLFOCUS && hdr->code != NM_RETURN &&
        hdr->code != NM_RELEASEDCAPTURE) {
      const NMLISTVIEW *nm = reinterpret_cast<const NMLISTVIEW *>(l);
      n.item = nm->iItem;
      n.newState = nm->uNewState;
      n.oldState = nm->uOldState;
      n.pt = nm->ptAction;
      n.lParam = nm->lParam;
      n.changed = nm->uChanged;
    }
    g_notes.push_back(n);
    if (hdr->code == LVN_ITEMCHANGING) return g_answerChanging;
    if (hdr->code == LVN_DELETEALLITEMS) return g_answerDeleteAll;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// Returns the recorded codes in order of arrival. With an empty list all of them are returned,
// otherwise only those named.
std::vector<UINT> Codes(std::initializer_list<UINT> keep = {}) {
  std::vector<UINT> out;
  for (const Note &n : g_notes) {
    bool k = keep.size() == 0;
    for (UINT c : keep) k |= c == n.code;
    if (k) out.push_back(n.code);
  }
  return out;
}

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = testsupport::MakeScratchFolder("cesim-lv");
    ASSERT_FALSE(base_.empty());
    ASSERT_NE(testsupport::BootAsGallery(base_), 0u);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"LvParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent_ = CreateWindowExW(0, u"LvParent", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // The notes and answers are globals that outlive the fixture, so values from the previous test
    // are reset here.
    g_notes.clear();
    g_answerChanging = FALSE;
    g_answerDeleteAll = FALSE;
    g_customDraw = nullptr;
  }
  // Destroying the parent also destroys the list views that are its children. lists_ is for image
  // lists that no list view owns; one handed to a list view is destroyed with it and must not be
  // added here.
  void TearDown() override {
    if (IsWindow(parent_)) DestroyWindow(parent_);
    for (HIMAGELIST h : lists_) ImageList_Destroy(h);
    testsupport::ShutdownAndRemove(base_);
  }

  HWND MakeList(DWORD style = LVS_ICON | LVS_SINGLESEL, RECT r = {0, 0, 240, 320}) {
    HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"\\Folder", WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                              r.right - r.left, r.bottom - r.top, parent_, reinterpret_cast<HMENU>(INT_PTR(12)),
                              nullptr, nullptr);
    EXPECT_NE(lv, nullptr);
    return lv;
  }
  int Insert(HWND lv, int at, const std::u16string &text, LPARAM param, int image = 0) {
    LVITEMW it = {};
    it.mask = LVIF_TEXT | LVIF_PARAM | LVIF_IMAGE;
    it.iItem = at;
    it.pszText = const_cast<LPWSTR>(text.c_str());
    it.lParam = param;
    it.iImage = image;
    return ListView_InsertItem(lv, &it);
  }
  // n items; without an image list first one of 32-pixel images, as the
  // icon view is used (the list owns it).
  void Fill(HWND lv, int n) {
    if (!ListView_GetImageList(lv, LVSIL_NORMAL)) (void)ListView_SetImageList(lv, SolidImages(32, {0x00808080}), LVSIL_NORMAL);
    for (int i = 0; i < n; ++i) Insert(lv, i, u"item" + std::u16string(1, char16_t(u'A' + i % 26)), 100 + i);
    g_notes.clear();
  }
  static int Pump() {
    int n = 0;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
      ++n;
    }
    return n;
  }
  static POINT ScreenCenter(HWND lv, int i) {
    RECT r;
    EXPECT_TRUE(ListView_GetItemRect(lv, i, &r, LVIR_ICON));
    POINT pt = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(lv, &pt);
    return pt;
  }
  // An image list of solid colours (one image per colour).
  HIMAGELIST SolidImages(int size, std::initializer_list<uint32_t> colours) {
    HIMAGELIST h = ImageList_Create(size, size, ILC_COLOR32, 4, 4);
    EXPECT_NE(h, nullptr);
    for (uint32_t c : colours) {
      BITMAPINFO bmi = {};
      bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bmi.bmiHeader.biWidth = size;
      bmi.bmiHeader.biHeight = -size;
      bmi.bmiHeader.biPlanes = 1;
      bmi.bmiHeader.biBitCount = 32;
      void *bits = nullptr;
      HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
      EXPECT_NE(bmp, nullptr);
      for (int p = 0; p < size * size; ++p) static_cast<uint32_t *>(bits)[p] = c;
      EXPECT_GE(ImageList_Add(h, bmp, nullptr), 0);
      DeleteObject(bmp);
    }
    return h;
  }

  std::filesystem::path base_;
  HWND parent_ = nullptr;
  std::vector<HIMAGELIST> lists_;
};

TEST_F(ListViewTest, ClassRegistrationAndBadInitialisation) {
  // A structure size that does not match must be refused with an error code, not read anyway.
  INITCOMMONCONTROLSEX wrong = {sizeof(wrong) + 1, ICC_LISTVIEW_CLASSES};
  SetLastError(0);
  EXPECT_FALSE(InitCommonControlsEx(&wrong));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(InitCommonControlsEx(nullptr));
  INITCOMMONCONTROLSEX again = {sizeof(again), ICC_LISTVIEW_CLASSES};
  EXPECT_TRUE(InitCommonControlsEx(&again));
  HWND lv = MakeList();
  WCHAR name[64] = {};
  // The returned length, 13, leaves out the terminator.
  EXPECT_EQ(GetClassNameW(lv, name, 64), 13);
  EXPECT_EQ(std::u16string(name), u"SysListView32");
  EXPECT_EQ(GetDlgCtrlID(lv), 12);
}

TEST_F(ListViewTest, InsertGetAndSetItems) {
  HWND lv = MakeList();
  EXPECT_EQ(Insert(lv, 0, u"second", 2), 0);
  // Inserting at 0 pushes "second" to index 1, so the final order is first, second, last.
  EXPECT_EQ(Insert(lv, 0, u"first", 1), 0);
  EXPECT_EQ(Insert(lv, 99, u"last", 3), 2);  // past the end: appended
  EXPECT_EQ(ListView_GetItemCount(lv), 3);
  // One note per insertion. The middle one belongs to "first", which went in at index 0.
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[1].code, UINT(LVN_INSERTITEM));
  EXPECT_EQ(g_notes[1].item, 0);
  EXPECT_EQ(g_notes[1].id, UINT_PTR(12));
  EXPECT_EQ(g_notes[1].from, lv);

  // Every field at once, as the module asks (mask 0xFFFF), and a short buffer.
  WCHAR text[260];
  LVITEMW it = {};
  it.mask = 0xFFFF;
  it.iItem = 1;
  it.stateMask = 0xFFFF;
  it.pszText = text;
  // Room for four characters means three and the terminator, so "second" comes back as "sec".
  it.cchTextMax = 4;
  ASSERT_TRUE(ListView_GetItem(lv, &it));
  EXPECT_EQ(std::u16string(text), u"sec");
  EXPECT_EQ(it.lParam, 2);
  EXPECT_EQ(it.state, 0u);

  // An index before the first item, the index just past the last of three, and a subitem that does
  // not exist.
  struct Bad { int item, sub; } bad[] = {{-1, 0}, {3, 0}, {0, 1}};
  for (const Bad &b : bad) {
    LVITEMW q = {};
    q.mask = LVIF_PARAM;
    q.iItem = b.item;
    q.iSubItem = b.sub;
    EXPECT_FALSE(ListView_GetItem(lv, &q)) << b.item << "/" << b.sub;
  }
  // A null structure pointer must be refused too.
  EXPECT_FALSE(SendMessageW(lv, LVM_GETITEMW, 0, 0));

  LVITEMW set = {};
  set.mask = LVIF_TEXT | LVIF_PARAM;
  set.iItem = 2;
  set.pszText = const_cast<LPWSTR>(u"changed");
  set.lParam = 33;
  EXPECT_TRUE(ListView_SetItem(lv, &set));
  // The structure from the earlier query is reused: mask and text buffer still stand, and only the
  // item and the buffer length change.
  it.iItem = 2;
  it.cchTextMax = 260;
  ASSERT_TRUE(ListView_GetItem(lv, &it));
  EXPECT_EQ(std::u16string(text), u"changed");
  EXPECT_EQ(it.lParam, 33);
}

TEST_F(ListViewTest, StatesAndTheirNotifications) {
  HWND lv = MakeList(LVS_ICON | LVS_SINGLESEL);
  Fill(lv, 4);
  // The last argument picks the bits to change and the one before it their new values. Both bits
  // change in one step, so one changing/changed pair is expected and not one per bit.
  EXPECT_TRUE(ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(ListView_GetItemState(lv, 1, 0xF), UINT(LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(ListView_GetItemState(lv, 1, LVIS_SELECTED), UINT(LVIS_SELECTED));
  ASSERT_EQ(Codes(), (std::vector<UINT>{UINT(LVN_ITEMCHANGING), UINT(LVN_ITEMCHANGED)}));
  EXPECT_EQ(g_notes[1].item, 1);
  EXPECT_EQ(g_notes[1].newState, UINT(LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(g_notes[1].oldState, 0u);
  // 100 + 1, from Fill.
  EXPECT_EQ(g_notes[1].lParam, 101);

  // Single selection and one focus: item 3 takes both from item 1.
  g_notes.clear();
  EXPECT_TRUE(ListView_SetItemState(lv, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
  EXPECT_EQ(ListView_GetItemState(lv, 1, 0xF), 0u);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 3);
  EXPECT_EQ(ListView_GetSelectedCount(lv), 1u);

  // -1: every item; the parent may veto a change.
  EXPECT_TRUE(ListView_SetItemState(lv, -1, 0, LVIS_SELECTED));
  EXPECT_EQ(ListView_GetSelectedCount(lv), 0u);
  g_answerChanging = TRUE;
  // The veto shows both in the return value and in the item's state, which stays as it was.
  EXPECT_FALSE(ListView_SetItemState(lv, 0, LVIS_SELECTED, LVIS_SELECTED));
  EXPECT_EQ(ListView_GetItemState(lv, 0, LVIS_SELECTED), 0u);
  g_answerChanging = FALSE;

  // Without single selection, several items stay selected.
  HWND multi = MakeList(LVS_ICON);
  Fill(multi, 3);
  ListView_SetItemState(multi, -1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(ListView_GetSelectedCount(multi), 3u);
  EXPECT_EQ(ListView_GetItemState(multi, 7, 0xF), 0u);  // no such item
  EXPECT_FALSE(ListView_SetItemState(multi, 7, LVIS_SELECTED, LVIS_SELECTED));
}

TEST_F(ListViewTest, ItemRectanglesAndHitTests) {
  HWND lv = MakeList();
  Fill(lv, 5);
  RECT bounds, icon, label, select;
  ASSERT_TRUE(ListView_GetItemRect(lv, 0, &bounds, LVIR_BOUNDS));
  ASSERT_TRUE(ListView_GetItemRect(lv, 0, &icon, LVIR_ICON));
  ASSERT_TRUE(ListView_GetItemRect(lv, 0, &label, LVIR_LABEL));
  ASSERT_TRUE(ListView_GetItemRect(lv, 0, &select, LVIR_SELECTBOUNDS));
  // The bounds are the item's cell; the select bounds the image and label.
  RECT both;
  UnionRect(&both, &icon, &label);
  EXPECT_TRUE(EqualRect(&both, &select));
  RECT inside;
  EXPECT_TRUE(IntersectRect(&inside, &select, &bounds) && EqualRect(&inside, &select));
  EXPECT_EQ(label.top, icon.bottom + 2);
  EXPECT_LT(label.left, label.right);
  RECT second;
  ASSERT_TRUE(ListView_GetItemRect(lv, 1, &second, LVIR_BOUNDS));
  EXPECT_EQ(second.left, bounds.right);  // the grid goes on to the right
  EXPECT_EQ(second.top, bounds.top);

  RECT r;
  EXPECT_FALSE(ListView_GetItemRect(lv, 0, &r, 7));   // unknown code
  EXPECT_FALSE(ListView_GetItemRect(lv, 5, &r, LVIR_BOUNDS));
  EXPECT_FALSE(SendMessageW(lv, LVM_GETITEMRECT, 0, 0));

  LVHITTESTINFO hit = {};
  hit.pt = {(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
  EXPECT_EQ(ListView_HitTest(lv, &hit), 0);
  EXPECT_EQ(hit.flags, UINT(LVHT_ONITEMICON));
  hit.pt = {(label.left + label.right) / 2, (label.top + label.bottom) / 2};
  EXPECT_EQ(ListView_HitTest(lv, &hit), 0);
  EXPECT_EQ(hit.flags, UINT(LVHT_ONITEMLABEL));
  hit.pt = {bounds.left + 1, bounds.bottom - 2};  // in the cell, off the image and the label
  EXPECT_EQ(ListView_HitTest(lv, &hit), -1);
  EXPECT_EQ(hit.flags, UINT(LVHT_NOWHERE));
  hit.pt = {-5, 10};
  EXPECT_EQ(ListView_HitTest(lv, &hit), -1);
  EXPECT_EQ(hit.flags, UINT(LVHT_TOLEFT));
  hit.pt = {230, 310};
  EXPECT_EQ(ListView_HitTest(lv, &hit), -1);
  EXPECT_EQ(hit.flags, UINT(LVHT_NOWHERE));
}

// The icon view's layout as the desktop's control makes it, set up as the
// gallery sets it up: what tests/cesim/wm/lvlayoutprobe.cpp printed under
// Wine (tests/cesim/wm/lvlayoutprobe.expected; the 192-dpi case from the same
// probe in a prefix with LogPixels 192).  The labels are not compared: their
// width comes from the font, which is the device's own.
TEST_F(ListViewTest, TheIconViewIsLaidOutAsOnTheDesktop) {
  struct Steps {
    std::vector<int> pagesDown, pagesUp;
    std::vector<std::pair<int, int>> keysDown, keysUp;  // focused item, scroll position
  };
  struct Case {
    const char *name;
    cesim::host::DisplayProfile display;
    bool landscape;
    int cx, cy, image, spacingCx;
    int defaultAtCreation, defaultWithImages;  // the default spacing (square)
    int columns;
    RECT view;
    int scrollMax;
    Steps steps;
    int tapped, tappedScroll;  // a tap on the first item partly shown at the top: the scroll after it
  };
  constexpr auto Qvga = cesim::host::DisplayProfile::Qvga, Wvga = cesim::host::DisplayProfile::Wvga;
  const Case cases[] = {
      {"qvga", Qvga, false, 240, 276, 60, 72, 43, 103, 3, {0, 0, 216, 721}, 720,
       {{276, 445, 445}, {169, 0, 0},
        {{3, 0}, {6, 33}, {9, 136}, {12, 239}, {15, 342}, {18, 445}, {18, 445}},
        {{15, 445}, {12, 412}, {9, 309}, {6, 206}, {3, 103}, {0, 0}, {0, 0}}},
       6, 33},
      {"qvga-landscape", Qvga, true, 320, 196, 60, 72, 43, 103, 4, {0, 0, 288, 515}, 514,
       {{196, 319, 319}, {123, 0, 0},
        {{4, 10}, {8, 113}, {12, 216}, {16, 319}, {16, 319}},
        {{12, 309}, {8, 206}, {4, 103}, {0, 0}, {0, 0}}},
       4, 10},
      {"large images at 96 dpi", Qvga, true, 480, 712, 120, 144, 43, 163, 3, {0, 0, 432, 1141}, 1140,
       {{429, 429}, {0, 0},
        {{3, 0}, {6, 0}, {9, 0}, {12, 103}, {15, 266}, {18, 429}, {18, 429}},
        {{15, 429}, {12, 429}, {9, 429}, {6, 326}, {3, 163}, {0, 0}, {0, 0}}},
       -1, 0},
      {"small images", Qvga, false, 240, 276, 32, 72, 43, 75, 3, {0, 0, 216, 525}, 524,
       {{249, 249}, {0, 0},
        {{3, 0}, {6, 0}, {9, 24}, {12, 99}, {15, 174}, {18, 249}, {18, 249}},
        {{15, 249}, {12, 249}, {9, 225}, {6, 150}, {3, 75}, {0, 0}, {0, 0}}},
       9, 24},
      {"wvga", Wvga, false, 480, 712, 120, 144, 86, 206, 3, {0, 0, 432, 1442}, 1441,
       {{712, 730, 730}, {18, 0, 0},
        {{3, 0}, {6, 0}, {9, 112}, {12, 318}, {15, 524}, {18, 730}, {18, 730}},
        {{15, 730}, {12, 730}, {9, 618}, {6, 412}, {3, 206}, {0, 0}, {0, 0}}},
       9, 112},
  };
  auto pos = [](HWND lv) {
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    return GetScrollInfo(lv, SB_VERT, &si) ? si.nPos : -1;
  };
  auto focused = [](HWND lv) { return ListView_GetNextItem(lv, -1, LVNI_FOCUSED); };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    cesim::host::SetDisplay(c.display, c.landscape ? cesim::host::Orientation::Landscape
                                                   : cesim::host::Orientation::Portrait);
    MoveWindow(parent_, 0, 0, c.cx, c.cy, TRUE);
    HWND lv = MakeList(LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE, {0, 0, c.cx, c.cy});
    SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
    EXPECT_EQ(DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)), DWORD(MAKELONG(c.defaultAtCreation, c.defaultAtCreation)));
    (void)ListView_SetImageList(lv, SolidImages(c.image, {0x00808080}), LVSIL_NORMAL);
    EXPECT_EQ(DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)), DWORD(MAKELONG(c.defaultWithImages, c.defaultWithImages)));
    // A height of 0 keeps the default.
    EXPECT_EQ(ListView_SetIconSpacing(lv, c.spacingCx, 0), DWORD(MAKELONG(c.defaultWithImages, c.defaultWithImages)));
    const int cellCx = c.spacingCx, cellCy = c.defaultWithImages;
    EXPECT_EQ(DWORD(SendMessageW(lv, LVM_GETITEMSPACING, FALSE, 0)), DWORD(MAKELONG(cellCx, cellCy)));
    for (int i = 0; i < 20; ++i) Insert(lv, i, i == 0 ? u"Camera" : u"Picture " + std::u16string(1, char16_t(u'a' + i)), i);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      int col = i % c.columns, row = i / c.columns;
      RECT bounds, icon;
      ASSERT_TRUE(ListView_GetItemRect(lv, i, &bounds, LVIR_BOUNDS));
      ASSERT_TRUE(ListView_GetItemRect(lv, i, &icon, LVIR_ICON));
      RECT cell = {col * cellCx, row * cellCy, (col + 1) * cellCx, (row + 1) * cellCy};
      EXPECT_TRUE(EqualRect(&bounds, &cell));
      int left = cell.left + (cellCx - c.image) / 2, top = cell.top + 4;
      RECT image = {left, top, left + c.image, top + c.image};
      EXPECT_TRUE(EqualRect(&icon, &image));
      POINT pt = {};
      ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMPOSITION, i, reinterpret_cast<LPARAM>(&pt)));
      EXPECT_EQ(pt.x, left);
      EXPECT_EQ(pt.y, top);
    }
    RECT view = {};
    ASSERT_TRUE(SendMessageW(lv, LVM_GETVIEWRECT, 0, reinterpret_cast<LPARAM>(&view)));
    EXPECT_TRUE(EqualRect(&view, &c.view));
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(lv, SB_VERT, &si));
    EXPECT_EQ(si.nMax, c.scrollMax);
    EXPECT_EQ(UINT(si.nPage), UINT(c.cy));
    Steps seen;
    for (int k = 0; k < 12; ++k) {
      int before = pos(lv);
      SendMessageW(lv, WM_VSCROLL, SB_PAGEDOWN, 0);
      SendMessageW(lv, WM_VSCROLL, SB_ENDSCROLL, 0);
      seen.pagesDown.push_back(pos(lv));
      if (pos(lv) == before) break;
    }
    for (int k = 0; k < 12; ++k) {
      int before = pos(lv);
      SendMessageW(lv, WM_VSCROLL, SB_PAGEUP, 0);
      SendMessageW(lv, WM_VSCROLL, SB_ENDSCROLL, 0);
      seen.pagesUp.push_back(pos(lv));
      if (pos(lv) == before) break;
    }
    SetFocus(lv);
    ListView_SetItemState(lv, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
    for (UINT vk : {UINT(VK_DOWN), UINT(VK_UP)}) {
      auto &out = vk == VK_DOWN ? seen.keysDown : seen.keysUp;
      for (int k = 0; k < 12; ++k) {
        int before = focused(lv);
        SendMessageW(lv, WM_KEYDOWN, vk, 0);
        SendMessageW(lv, WM_KEYUP, vk, 0xC0000000);
        out.push_back({focused(lv), pos(lv)});
        if (focused(lv) == before) break;
      }
    }
    EXPECT_EQ(seen.pagesDown, c.steps.pagesDown);
    EXPECT_EQ(seen.pagesUp, c.steps.pagesUp);
    EXPECT_EQ(seen.keysDown, c.steps.keysDown);
    EXPECT_EQ(seen.keysUp, c.steps.keysUp);
    SendMessageW(lv, WM_VSCROLL, SB_TOP, 0);
    RECT client;
    GetClientRect(lv, &client);
    int tapped = -1;
    for (int i = 0; i < 20 && tapped < 0; ++i) {
      RECT b, icon;
      ListView_GetItemRect(lv, i, &b, LVIR_BOUNDS);
      ListView_GetItemRect(lv, i, &icon, LVIR_ICON);
      POINT mid = {(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2};
      if (b.bottom <= client.bottom || mid.y >= client.bottom) continue;
      tapped = i;
      ClientToScreen(lv, &mid);
      g_notes.clear();
      ASSERT_TRUE(cesim::host::Tap(mid.x, mid.y));
      Pump();
    }
    EXPECT_EQ(tapped, c.tapped);
    if (tapped >= 0) {
      EXPECT_EQ(focused(lv), tapped);
      EXPECT_EQ(pos(lv), c.tappedScroll);
      // It opens the item it pressed, which moved under the pen.
      int activated = -1;
      for (const Note &n : g_notes)
        if (n.code == UINT(LVN_ITEMACTIVATE)) activated = n.item;
      EXPECT_EQ(activated, tapped);
    }
    DestroyWindow(lv);
  }
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
}

TEST_F(ListViewTest, TapSelectsClicksAndActivates) {
  HWND lv = MakeList();
  // The first value is a mask, so just this style changes. It makes a single tap activate an item.
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  Fill(lv, 5);
  // Item 0 starts out selected and focused, so the tap on item 2 has to take both away from it.
  ListView_SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Pump();
  g_notes.clear();

  POINT pt = ScreenCenter(lv, 2);
  ASSERT_TRUE(cesim::host::Tap(pt.x, pt.y));
  Pump();
  // As the desktop's control: the capture taken for drag detection is given
  // up at once (a tap); item 0 loses the focus, item 2's change begins, item 0
  // loses the selection, item 2's change ends; the click and the activation
  // come with the release.
  struct Step {
    UINT code;
    int item;
    UINT newState;
  };
  // Item 0 changes twice: from selected and focused to selected, then to nothing. Its second pair
  // falls between the start and the end of item 2's change, so the sequence is nested and a check
  // of each item alone would miss a wrong order.
  const Step steps[] = {{UINT(NM_RELEASEDCAPTURE), -1, 0},
                        {UINT(LVN_ITEMCHANGING), 0, LVIS_SELECTED},
                        {UINT(LVN_ITEMCHANGED), 0, LVIS_SELECTED},
                        {UINT(LVN_ITEMCHANGING), 2, LVIS_SELECTED | LVIS_FOCUSED},
                        {UINT(LVN_ITEMCHANGING), 0, 0},
                        {UINT(LVN_ITEMCHANGED), 0, 0},
                        {UINT(LVN_ITEMCHANGED), 2, LVIS_SELECTED | LVIS_FOCUSED},
                        {UINT(NM_SETFOCUS), -1, 0},
                        {UINT(NM_CLICK), 2, 0},
                        {UINT(LVN_ITEMACTIVATE), 2, 0}};
  std::vector<Note> seen;
  // Custom-draw and lost-focus notes are left out, as the step table does not describe them.
  for (const Note &n : g_notes)
    if (n.code != UINT(NM_CUSTOMDRAW) && n.code != UINT(NM_KILLFOCUS)) seen.push_back(n);
  // The sizes must match before the loop, which indexes steps by the position in seen.
  ASSERT_EQ(seen.size(), std::size(steps));
  for (size_t k = 0; k < seen.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(seen[k].code, steps[k].code);
    EXPECT_EQ(seen[k].item, steps[k].item);
    EXPECT_EQ(seen[k].newState, steps[k].newState);
  }
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 2);
  const Note &activate = seen.back();
  EXPECT_EQ(activate.item, 2);
  POINT client = pt;
  ScreenToClient(lv, &client);
  // The activation reports the tapped point in client coordinates, so the screen point is
  // converted before comparing.
  EXPECT_EQ(activate.pt.x, client.x);
  EXPECT_EQ(activate.pt.y, client.y);

  // A press the control never saw (someone else took WM_LBUTTONDOWN): the
  // release alone notifies nothing.
  g_notes.clear();
  SendMessageW(lv, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
  EXPECT_TRUE(g_notes.empty());

  // Empty space deselects; negative coordinates are outside every item.
  RECT rc;
  GetClientRect(lv, &rc);
  // The coordinates travel as 16-bit halves, and the control must read them as signed. Taken as
  // unsigned, -3 would become 65533.
  SendMessageW(lv, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, -7));
  SendMessageW(lv, WM_LBUTTONUP, 0, MAKELPARAM(-3, -7));
  EXPECT_EQ(ListView_GetSelectedCount(lv), 0u);
  // A tap on empty space still clicks, with item -1, but activates nothing.
  EXPECT_EQ(Codes({UINT(NM_CLICK), UINT(LVN_ITEMACTIVATE)}), std::vector<UINT>{UINT(NM_CLICK)});
  EXPECT_EQ(g_notes.back().item, -1);
  EXPECT_FALSE(cesim::host::Tap(-10, -10));

  // A pen held down keeps the capture until its release, which gives it up.
  g_notes.clear();
  POINT p1 = ScreenCenter(lv, 1);
  // PenDown and PenUp split what Tap does in one go, so the state between press and release can be
  // checked.
  ASSERT_TRUE(cesim::host::PenDown(p1.x, p1.y));
  Pump();
  EXPECT_EQ(GetCapture(), lv);
  EXPECT_TRUE(Codes({UINT(NM_RELEASEDCAPTURE)}).empty());
  ASSERT_TRUE(cesim::host::PenUp(p1.x, p1.y));
  Pump();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Codes({UINT(NM_RELEASEDCAPTURE), UINT(NM_CLICK)}),
            (std::vector<UINT>{UINT(NM_RELEASEDCAPTURE), UINT(NM_CLICK)}));
}

// A window in front of an item that passes the press on to the list, as the
// gallery's thumbnail overlays do: the list tracks the pen itself, so the tap
// opens the item as a tap on the item would, and the window in front never
// gets the release.
std::vector<UINT> g_frontSaw;
// Turns the press into a press on the parent. The point goes from this window's client area to the
// screen and from there to the list's client area, because the two windows have different origins.
// Returning 0 keeps the default handling from seeing the press.
LRESULT CALLBACK FrontProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) g_frontSaw.push_back(msg);
  if (msg == WM_LBUTTONDOWN) {
    // LOWORD and HIWORD give unsigned values; the casts bring negative coordinates back.
    POINT pt = {short(LOWORD(lParam)), short(HIWORD(lParam))};
    ClientToScreen(h, &pt);
    HWND list = GetParent(h);
    ScreenToClient(list, &pt);
    SendMessageW(list, WM_LBUTTONDOWN, wParam, MAKELPARAM(pt.x, pt.y));
    return 0;
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

TEST_F(ListViewTest, ATapPassedOnByAWindowInFrontOpensTheItem) {
  HWND lv = MakeList();
  SendMessageW(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_ONECLICKACTIVATE, LVS_EX_ONECLICKACTIVATE);
  Fill(lv, 5);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FrontProc;
  wc.lpszClassName = u"LvFront";
  ASSERT_NE(RegisterClassW(&wc), 0);
  RECT icon;
  ASSERT_TRUE(ListView_GetItemRect(lv, 3, &icon, LVIR_ICON));
  // The window is inset by 2 pixels on each side, hence the 4 taken off width and height. As a
  // child of the list it lies over the item and gets the pen first.
  HWND front = CreateWindowExW(0, u"LvFront", u"", WS_CHILD | WS_VISIBLE, icon.left + 2, icon.top + 2,
                               icon.right - icon.left - 4, icon.bottom - icon.top - 4, lv, nullptr, nullptr, nullptr);
  ASSERT_NE(front, nullptr);
  Pump();
  g_notes.clear();
  g_frontSaw.clear();
  // Off the centre of the window in front, to see the point converted.
  POINT pt = {icon.left + 5, icon.top + 7};
  // This point is (3, 5) inside the front window, whose corner is at (2, 2) in the icon. After the
  // conversion in FrontProc the list must see (5, 7) from the icon's corner, which the
  // activation's point confirms below.
  ClientToScreen(lv, &pt);
  ASSERT_TRUE(cesim::host::Tap(pt.x, pt.y));
  Pump();
  // The front window saw the press and no release.
  EXPECT_EQ(g_frontSaw, std::vector<UINT>{UINT(WM_LBUTTONDOWN)});
  EXPECT_EQ(Codes({UINT(NM_RELEASEDCAPTURE), UINT(NM_CLICK), UINT(LVN_ITEMACTIVATE)}),
            (std::vector<UINT>{UINT(NM_RELEASEDCAPTURE), UINT(NM_CLICK), UINT(LVN_ITEMACTIVATE)}));
  // Keeps the last activation found. If there were none, the empty note's item 0 would fail the
  // check for item 3.
  Note activate{};
  for (const Note &n : g_notes)
    if (n.code == UINT(LVN_ITEMACTIVATE)) activate = n;
  EXPECT_EQ(activate.item, 3);
  EXPECT_EQ(activate.pt.x, icon.left + 5);
  EXPECT_EQ(activate.pt.y, icon.top + 7);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 3);

  // Held down: the capture brings the release to the list, not to the window
  // under the pen.
  g_notes.clear();
  g_frontSaw.clear();
  ASSERT_TRUE(cesim::host::PenDown(pt.x, pt.y));
  Pump();
  // The list took the capture while handling the forwarded press, although the pen is over the
  // front window.
  EXPECT_EQ(GetCapture(), lv);
  ASSERT_TRUE(cesim::host::PenUp(pt.x, pt.y));
  Pump();
  EXPECT_EQ(g_frontSaw, std::vector<UINT>{UINT(WM_LBUTTONDOWN)});
  EXPECT_EQ(Codes({UINT(NM_CLICK), UINT(LVN_ITEMACTIVATE)}),
            (std::vector<UINT>{UINT(NM_CLICK), UINT(LVN_ITEMACTIVATE)}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ListViewTest, PaintingOffersCustomDraw) {
  HWND lv = MakeList();
  Fill(lv, 3);
  ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  Pump();
  // Reduces the notes to pairs of stage and item. Whole-control stages have no item, so they are
  // given -1 instead of whatever their item field holds.
  auto stages = [] {
    std::vector<std::pair<UINT, int>> out;
    for (const Note &n : g_notes)
      if (n.code == UINT(NM_CUSTOMDRAW)) out.push_back({n.newState, n.newState & CDDS_ITEM ? n.item : -1});
    return out;
  };
  using Stages = std::vector<std::pair<UINT, int>>;
  // Each case fixes the parent's answers to the two prepaint stages and lists the stages that must
  // follow. The first answer decides whether items are offered at all and whether a final stage
  // comes; the second decides whether an item also gets a stage after it was drawn.
  struct Case {
    const char *name;
    LRESULT prepaint, itemPrepaint;
    Stages expected;
  };
  const Case cases[] = {
      {"default: one stage only", CDRF_DODEFAULT, CDRF_DODEFAULT, Stages{{CDDS_PREPAINT, -1}}},
      {"items and after", CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT, CDRF_NOTIFYPOSTPAINT,
       Stages{{CDDS_PREPAINT, -1},
              {CDDS_ITEMPREPAINT, 0}, {CDDS_ITEMPOSTPAINT, 0},
              {CDDS_ITEMPREPAINT, 1}, {CDDS_ITEMPOSTPAINT, 1},
              {CDDS_ITEMPREPAINT, 2}, {CDDS_ITEMPOSTPAINT, 2},
              {CDDS_POSTPAINT, -1}}},
      {"items, skipped", CDRF_NOTIFYITEMDRAW, CDRF_SKIPDEFAULT,
       Stages{{CDDS_PREPAINT, -1}, {CDDS_ITEMPREPAINT, 0}, {CDDS_ITEMPREPAINT, 1}, {CDDS_ITEMPREPAINT, 2}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The handler refers to c, which lives as long as this pass of the loop. The next pass
    // replaces the handler before anything is painted again.
    g_customDraw = [&c](NMLVCUSTOMDRAW *cd) {
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return c.prepaint;
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        // Each item comes with its bounds, state and lParam.
        RECT r;
        ListView_GetItemRect(cd->nmcd.hdr.hwndFrom, int(cd->nmcd.dwItemSpec), &r, LVIR_BOUNDS);
        EXPECT_TRUE(EqualRect(&r, &cd->nmcd.rc));
        EXPECT_EQ(cd->nmcd.lItemlParam, LPARAM(100 + cd->nmcd.dwItemSpec));
        EXPECT_NE(cd->nmcd.hdc, nullptr);
        return c.itemPrepaint;
      }
      return LRESULT(CDRF_DODEFAULT);
    };
    // UpdateWindow paints before it returns, so the notes from this one repaint are complete when
    // they are compared.
    g_notes.clear();
    InvalidateRect(lv, nullptr, TRUE);
    UpdateWindow(lv);
    EXPECT_EQ(stages(), c.expected);
  }
  // The selected item's state; an item skipped is not drawn by the control.
  for (const Note &n : g_notes)
    if (n.newState == CDDS_ITEMPREPAINT && n.item == 1) {
      // The notes left at this point are those of the last case, and in them the item that was
      // selected above must be reported as selected.
      EXPECT_EQ(n.oldState & CDIS_SELECTED, UINT(CDIS_SELECTED));
    }
  RECT label;
  ListView_GetItemRect(lv, 1, &label, LVIR_LABEL);
  // A point in the label's top row, where the selection colour would show if the control had drawn
  // the item.
  POINT in = {(label.left + label.right) / 2, label.top + 1};
  ClientToScreen(lv, &in);
  EXPECT_EQ(cesim::host::ScreenPixel(in.x, in.y), 0x00FFFFFFu);  // no selection colour: not drawn
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndReturnActivates) {
  HWND lv = MakeList();
  Fill(lv, 7);
  SetFocus(lv);
  ListView_SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  RECT a, b;
  ListView_GetItemRect(lv, 0, &a, LVIR_BOUNDS);
  ListView_GetItemRect(lv, 1, &b, LVIR_BOUNDS);
  // The number of columns is measured by counting the items that share item 0's top edge, so the
  // test does not depend on the default spacing. With three columns, Down from item 1 should reach
  // 1 + 3 = 4.
  int columns = 0;
  for (int i = 0; i < 7; ++i) {
    RECT r;
    ListView_GetItemRect(lv, i, &r, LVIR_BOUNDS);
    if (r.top == a.top) ++columns;
  }
  SendMessageW(lv, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 1);
  SendMessageW(lv, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED | LVNI_SELECTED), 1 + columns);
  SendMessageW(lv, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 6);
  g_notes.clear();
  SendMessageW(lv, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(Codes(), (std::vector<UINT>{UINT(NM_RETURN), UINT(LVN_ITEMACTIVATE)}));
  EXPECT_EQ(g_notes.back().item, 6);
  // A key press has no pen position, so the activation carries (-1, -1).
  EXPECT_EQ(g_notes.back().pt.x, -1);
  EXPECT_EQ(g_notes.back().pt.y, -1);
}

// The arrows as in the desktop list view (observed under Wine's comctl32,
// tests/cesim/wm/win32probe.cpp "K"): an auto-arranged 240-pixel-wide icon
// view with icon spacing 72 holds three columns; from no
// focused item Down goes to the last item of the first row and Right to the
// first item, Up and Left go nowhere; at an edge of the grid the focus stays.
TEST_F(ListViewTest, ArrowsMoveByTheLayoutAndStopAtItsEdges) {
  HWND lv = MakeList(LVS_ICON | LVS_SINGLESEL | LVS_AUTOARRANGE, {0, 0, 240, 300});
  // 240 / 72 leaves three whole columns, so the 30 items form ten rows and the last row holds 27
  // to 29.
  SendMessageW(lv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 72));
  Fill(lv, 30);
  SetFocus(lv);
  // Asking for a neighbour of -1 gives the same answers as the arrow keys do with nothing focused.
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_BELOW), 2);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_TORIGHT), 0);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_ABOVE), -1);
  // With three columns, Down adds 3 and Up takes 3 away: from nothing Down visits 2, 5, 8, and Up
  // from 7 visits 4 and 1 and then stays. Down from 28 has no row below, Left from 3 and Right
  // from 2 would leave their rows, so the focus stays put.
  struct Case {
    int from;  // -1: no item focused
    UINT vk;
    std::vector<int> focus;  // after each press
  } cases[] = {
      {-1, VK_DOWN, {2, 5, 8}}, {-1, VK_RIGHT, {0, 1, 2}}, {-1, VK_UP, {-1}}, {-1, VK_LEFT, {-1}},
      {28, VK_DOWN, {28}},      {1, VK_UP, {1}},           {3, VK_LEFT, {3}}, {2, VK_RIGHT, {2}},
      {4, VK_LEFT, {3, 3}},     {7, VK_UP, {4, 1, 1}},
  };
  for (const Case &c : cases) {
    // The state left by the previous case is removed from all items first, so -1 really means that
    // nothing is focused.
    ListView_SetItemState(lv, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (c.from >= 0) ListView_SetItemState(lv, c.from, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    std::vector<int> seen;
    for (size_t n = 0; n < c.focus.size(); ++n) {
      SendMessageW(lv, WM_KEYDOWN, c.vk, 0);
      seen.push_back(ListView_GetNextItem(lv, -1, LVNI_FOCUSED));
    }
    EXPECT_EQ(seen, c.focus) << "from " << c.from << " key " << c.vk;
  }
}

TEST_F(ListViewTest, TheGridScrolls) {
  // The list is 200 pixels high, so 30 items do not fit; the check on the last item's bottom edge
  // confirms it.
  HWND lv = MakeList(LVS_ICON | LVS_SINGLESEL, {0, 0, 240, 200});
  Fill(lv, 30);
  RECT client, last;
  GetClientRect(lv, &client);
  ASSERT_TRUE(ListView_GetItemRect(lv, 29, &last, LVIR_BOUNDS));
  EXPECT_GT(last.bottom, client.bottom);
  EXPECT_TRUE(ListView_EnsureVisible(lv, 29, FALSE));
  // Item rectangles are relative to the visible area, so they have to be fetched again after
  // scrolling.
  ASSERT_TRUE(ListView_GetItemRect(lv, 29, &last, LVIR_BOUNDS));
  EXPECT_LE(last.bottom, client.bottom);
  EXPECT_GE(last.top, 0);
  POINT origin = {};
  SendMessageW(lv, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&origin));
  EXPECT_GT(origin.y, 0);

  // The window's scroll bar shows the layout: the client area is narrower by
  // the bar, the range is the content's height and the page the client's.
  EXPECT_TRUE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL);
  EXPECT_EQ(client.right, 240 - GetSystemMetrics(SM_CXVSCROLL));
  SCROLLINFO si = {sizeof si, SIF_ALL};
  ASSERT_TRUE(GetScrollInfo(lv, SB_VERT, &si));
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(UINT(si.nPage), UINT(client.bottom));
  // The bar's position and the layout's origin must be the same number of pixels.
  EXPECT_EQ(si.nPos, origin.y);

  // A tap on the bar above the thumb pages up (WM_VSCROLL from the window
  // manager), never as a tap on the list: no NM_CLICK, no selection.
  RECT first;
  ListView_GetItemRect(lv, 0, &first, LVIR_BOUNDS);
  int pageTop = first.top;
  g_notes.clear();
  // Pages up until the first item is back at the top. Each tap must move the content, by no more
  // than the client height, and the limit of ten turns keeps a scroll that never arrives from
  // looping for ever.
  for (int n = 0; first.top < 0; ++n) {
    ASSERT_LT(n, 10);
    ASSERT_TRUE(cesim::host::Tap(240 - 2, 2));
    Pump();
    ListView_GetItemRect(lv, 0, &first, LVIR_BOUNDS);
    ASSERT_GT(first.top, pageTop);
    EXPECT_LE(first.top - pageTop, client.bottom);  // a page at most
    pageTop = first.top;
  }
  // The paging taps must not have clicked an item or changed one.
  EXPECT_EQ(Codes({UINT(NM_CLICK), UINT(LVN_ITEMCHANGED)}), std::vector<UINT>{});
  ASSERT_TRUE(GetScrollInfo(lv, SB_VERT, &si));
  EXPECT_EQ(si.nPos, 0);
  EXPECT_TRUE(ListView_Scroll(lv, 0, 100000));  // clamped at the end
  ListView_GetItemRect(lv, 29, &last, LVIR_BOUNDS);
  EXPECT_LE(last.bottom, client.bottom);
  // Index 30 is one past the last item.
  EXPECT_FALSE(ListView_EnsureVisible(lv, 30, FALSE));

  // When everything fits the bar goes and the client area is the window's.
  ListView_DeleteAllItems(lv);
  Fill(lv, 2);
  EXPECT_FALSE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL);
  GetClientRect(lv, &client);
  EXPECT_EQ(client.right, 240);
}

TEST_F(ListViewTest, DeletionNotifiesAndDestructionDeletesTheItems) {
  HWND lv = MakeList();
  Fill(lv, 3);
  EXPECT_TRUE(ListView_DeleteItem(lv, 1));
  // Its state goes first (nothing to change here: LVN_ITEMCHANGING alone).
  ASSERT_EQ(Codes(), (std::vector<UINT>{UINT(LVN_ITEMCHANGING), UINT(LVN_DELETEITEM)}));
  EXPECT_EQ(g_notes[1].lParam, 101);
  EXPECT_FALSE(ListView_DeleteItem(lv, 5));

  g_notes.clear();
  g_answerDeleteAll = TRUE;  // no LVN_DELETEITEM after this answer
  EXPECT_TRUE(ListView_DeleteAllItems(lv));
  EXPECT_EQ(Codes(), std::vector<UINT>{UINT(LVN_DELETEALLITEMS)});
  EXPECT_EQ(g_notes[0].item, -1);
  EXPECT_EQ(ListView_GetItemCount(lv), 0);

  g_answerDeleteAll = FALSE;
  Fill(lv, 2);
  ASSERT_TRUE(DestroyWindow(lv));
  EXPECT_EQ(Codes({UINT(LVN_DELETEALLITEMS), UINT(LVN_DELETEITEM)}),
            (std::vector<UINT>{UINT(LVN_DELETEALLITEMS), UINT(LVN_DELETEITEM), UINT(LVN_DELETEITEM)}));
  // From the last item to the first, as the desktop's control does.
  std::vector<LPARAM> order;
  for (const Note &n : g_notes)
    if (n.code == UINT(LVN_DELETEITEM)) order.push_back(n.lParam);
  EXPECT_EQ(order, (std::vector<LPARAM>{101, 100}));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(ListViewTest, PaintsItsImagesAndTheSelection) {
  HWND lv = MakeList();
  HIMAGELIST images = SolidImages(32, {0x00C02020, 0x0020C020});
  EXPECT_EQ(ListView_SetImageList(lv, images, LVSIL_NORMAL), nullptr);  // none before
  Insert(lv, 0, u"red", 1, 0);
  Insert(lv, 1, u"green", 2, 1);
  UpdateWindow(lv);
  Pump();
  RECT icon0, icon1;
  ListView_GetItemRect(lv, 0, &icon0, LVIR_ICON);
  ListView_GetItemRect(lv, 1, &icon1, LVIR_ICON);
  POINT p0 = {(icon0.left + icon0.right) / 2, (icon0.top + icon0.bottom) / 2};
  POINT p1 = {(icon1.left + icon1.right) / 2, (icon1.top + icon1.bottom) / 2};
  ClientToScreen(lv, &p0);
  ClientToScreen(lv, &p1);
  EXPECT_EQ(cesim::host::ScreenPixel(p0.x, p0.y), 0x00C02020u);
  EXPECT_EQ(cesim::host::ScreenPixel(p1.x, p1.y), 0x0020C020u);

  // Selected: blended with the highlight and ringed.
  SetFocus(lv);
  ListView_SetItemState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
  UpdateWindow(lv);
  EXPECT_NE(cesim::host::ScreenPixel(p1.x, p1.y), 0x0020C020u);
  POINT ring = {icon1.left - 1, icon1.top - 1};  // the ring around the image
  ClientToScreen(lv, &ring);
  EXPECT_EQ(cesim::host::ScreenPixel(ring.x, ring.y), 0x000046AAu);

  // WM_PAINT with a device context paints into that context.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 240, 320);
  HGDIOBJ old = SelectObject(mem, bmp);
  EXPECT_EQ(SendMessageW(lv, WM_PAINT, reinterpret_cast<WPARAM>(mem), 0), 0);
  EXPECT_EQ(GetPixel(mem, (icon0.left + icon0.right) / 2, (icon0.top + icon0.bottom) / 2), RGB(0xC0, 0x20, 0x20));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  // The list view destroys its image list with itself (no LVS_SHAREIMAGELISTS).
  DestroyWindow(lv);
  EXPECT_EQ(ImageList_GetImageCount(images), 0);
  EXPECT_FALSE(ImageList_Destroy(images));
}

// Gaining or losing the focus repaints only the items whose look depends on
// it (the focused item; the selected ones unless LVS_SHOWSELALWAYS), not the
// whole control, and the selection's look follows.
TEST_F(ListViewTest, AFocusChangeRepaintsTheFocusedAndSelectedItemsOnly) {
  // The two styles differ only in LVS_SHOWSELALWAYS. With it the selection looks the same with and
  // without the focus, so the selected item needs no repaint.
  struct Case {
    DWORD style;
    bool selectedRepainted;
  } cases[] = {{LVS_ICON | LVS_SINGLESEL, true}, {LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.style);
    HWND lv = MakeList(c.style);
    Fill(lv, 12);
    // Focus and selection are put on different items, so the repaint of each can be checked
    // separately.
    ListView_SetItemState(lv, 1, LVIS_FOCUSED, LVIS_FOCUSED);
    ListView_SetItemState(lv, 5, LVIS_SELECTED, LVIS_SELECTED);
    // Everything pending is painted first, so the update rectangle read later comes from the focus
    // change alone.
    UpdateWindow(lv);
    Pump();
    auto centre = [&](int i) {
      RECT r;
      ListView_GetItemRect(lv, i, &r, LVIR_BOUNDS);
      return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    for (bool gain : {true, false}) {
      SCOPED_TRACE(gain ? "gains the focus" : "loses it");
      if (gain) SetFocus(lv);
      else SetFocus(parent_);
      RECT update = {};
      // This is the bounding box of all that needs painting, so it may cover items between 1 and
      // 5. Items 0 and 11 lie outside it and would be inside if the whole control were repainted.
      EXPECT_TRUE(GetUpdateRect(lv, &update, FALSE));
      EXPECT_TRUE(PtInRect(&update, centre(1)));
      EXPECT_EQ(PtInRect(&update, centre(5)) != FALSE, c.selectedRepainted);
      EXPECT_FALSE(PtInRect(&update, centre(0)));
      EXPECT_FALSE(PtInRect(&update, centre(11)));
      // Clears the update region, so the pass for losing the focus starts clean.
      UpdateWindow(lv);
    }
    DestroyWindow(lv);
  }
}

TEST_F(ListViewTest, ImageListsCopyTheirImages) {
  HIMAGELIST h = SolidImages(8, {0x00112233, 0x00445566, 0x00778899});
  // No list view takes this image list over, so TearDown has to destroy it.
  lists_.push_back(h);
  EXPECT_EQ(ImageList_GetImageCount(h), 3);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(h, &cx, &cy));
  EXPECT_EQ(cx, 8);
  EXPECT_EQ(cy, 8);
  // Removing index 0 moves the others down: 0x445566 becomes image 0 and 0x778899 image 1, as the
  // two draws below confirm.
  EXPECT_TRUE(ImageList_Remove(h, 0));
  EXPECT_EQ(ImageList_GetImageCount(h), 2);

  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  // Wide enough for two 8-pixel images side by side; x = 3 falls in the first and x = 12 in the
  // second.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 16, 8);
  HGDIOBJ old = SelectObject(mem, bmp);
  EXPECT_TRUE(ImageList_Draw(h, 0, mem, 0, 0, ILD_NORMAL));
  EXPECT_TRUE(ImageList_Draw(h, 1, mem, 8, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(mem, 3, 3), RGB(0x44, 0x55, 0x66));
  EXPECT_EQ(GetPixel(mem, 12, 3), RGB(0x77, 0x88, 0x99));
  // Index 2 was valid before the removal and is past the end now.
  EXPECT_FALSE(ImageList_Draw(h, 2, mem, 0, 0, ILD_NORMAL));
  // A handle of another kind, here a device context, must be refused as an image list.
  EXPECT_FALSE(ImageList_Draw(reinterpret_cast<HIMAGELIST>(mem), 0, mem, 0, 0, ILD_NORMAL));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  // An image width of zero is refused with a null handle.
  EXPECT_EQ(ImageList_Create(0, 8, ILC_COLOR32, 1, 1), nullptr);
}

// The pixels of an image list are GDI objects of the process that made it:
// when it ends the list draws and takes nothing more, and destroying it still
// frees its memory.
TEST_F(ListViewTest, AnImageListGoesWithItsProcess) {
  const DWORD mine = cesim::host::CurrentProcessId();
  const DWORD camera = cesim::host::CreateProcess(u"\\windows\\camera.exe");
  ASSERT_TRUE(cesim::host::ActAs(camera));
  HIMAGELIST h = SolidImages(8, {0x00112233, 0x00445566});
  ASSERT_TRUE(cesim::host::ActAs(mine));
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(8, 8, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(mem, bmp);
  EXPECT_TRUE(ImageList_Draw(h, 1, mem, 0, 0, ILD_SELECTED));
  cesim::host::EndProcess(camera);
  EXPECT_EQ(ImageList_GetImageCount(h), 0);
  EXPECT_FALSE(ImageList_Draw(h, 1, mem, 0, 0, ILD_SELECTED));
  EXPECT_FALSE(ImageList_Draw(h, 0, mem, 0, 0, ILD_NORMAL));
  EXPECT_EQ(ImageList_Add(h, bmp, nullptr), -1);
  EXPECT_FALSE(ImageList_Replace(h, 0, bmp, nullptr));
  EXPECT_FALSE(ImageList_Remove(h, 0));
  EXPECT_TRUE(ImageList_Destroy(h));
  EXPECT_FALSE(ImageList_Destroy(h));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
}


// The desktop control paints a scroll and a focus move before the message
// returns (observed under Wine's comctl32 with a display,
// tests/cesim/wm/listpaintprobe.cpp): WM_VSCROLL paints the moved list inside
// it, SB_ENDSCROLL paints nothing; a key that moves the focus out of view
// scrolls before the new item's LVN_ITEMCHANGED and paints then, and paints
// the changed items before WM_KEYDOWN returns.  Each paint shows here as its
// NM_CUSTOMDRAW prepaint stage.
TEST_F(ListViewTest, ScrollsAndFocusMovesPaintBeforeTheirMessageReturns) {
  HWND lv = MakeList(LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE, {0, 0, 240, 200});
  SendMessageW(lv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 72));
  Fill(lv, 30);
  SetFocus(lv);
  RECT client;
  GetClientRect(lv, &client);
  // The first item whose neighbour below is not wholly in view.
  int from = -1;
  for (int i = 0; i < 30 && from < 0; ++i) {
    int below = ListView_GetNextItem(lv, i, LVNI_BELOW);
    RECT r;
    if (below >= 0 && ListView_GetItemRect(lv, below, &r, LVIR_BOUNDS) && r.bottom > client.bottom) from = i;
  }
  ASSERT_GE(from, 0);
  int to = ListView_GetNextItem(lv, from, LVNI_BELOW);
  ListView_SetItemState(lv, from, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateWindow(lv);
  Pump();

  // What came while one message was sent: the state changes (C for
  // LVN_ITEMCHANGING, D for LVN_ITEMCHANGED, with the item) and the paints (P).
  auto during = [&](UINT msg, WPARAM w) {
    g_notes.clear();
    SendMessageW(lv, msg, w, 0);
    std::string seen;
    for (const Note &n : g_notes) {
      if (n.code == LVN_ITEMCHANGING) seen += "C" + std::to_string(n.item) + " ";
      else if (n.code == LVN_ITEMCHANGED) seen += "D" + std::to_string(n.item) + " ";
      else if (n.code == NM_CUSTOMDRAW && n.newState == CDDS_PREPAINT) seen += "P ";
    }
    RECT update;
    if (GetUpdateRect(lv, &update, FALSE)) seen += "(left invalid)";
    return seen;
  };
  std::string f = std::to_string(from), t = std::to_string(to);
  int scroll = 0;
  auto origin = [&] {
    POINT o = {};
    SendMessageW(lv, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&o));
    return o.y;
  };
  scroll = origin();
  EXPECT_EQ(during(WM_KEYDOWN, VK_DOWN), "C" + f + " D" + f + " C" + t + " C" + f + " D" + f + " P D" + t + " P ");
  EXPECT_GT(origin(), scroll);
  scroll = origin();
  EXPECT_EQ(during(WM_KEYDOWN, VK_UP), "C" + t + " D" + t + " C" + f + " C" + t + " D" + t + " D" + f + " P ");
  EXPECT_EQ(origin(), scroll);
  EXPECT_EQ(during(WM_VSCROLL, SB_PAGEDOWN), "P ");
  EXPECT_GT(origin(), scroll);
  EXPECT_EQ(during(WM_VSCROLL, SB_ENDSCROLL), "");
  EXPECT_EQ(during(WM_VSCROLL, SB_TOP), "P ");
  EXPECT_EQ(during(WM_VSCROLL, SB_TOP), "");  // already there: nothing moves
}

// LVM_SETITEMSTATE giving the focus (or only the selection) to an item out of
// view, partly in view or in view, case by case as
// tests/cesim/wm/lvfocusprobe.cpp makes them under Wine and written as it
// writes them (compared with tests/cesim/wm/lvfocusprobe.expected): the
// notifications and paints while the message is sent, in their order, then
// whether the list scrolled and the item is in view.
TEST_F(ListViewTest, FocusGivenByStateScrollsTheItemIntoViewAsOnTheDesktop) {
  enum Where { kPartly, kBelow, kInView, kFocusedBelow };
  struct Case {
    const char *name;
    Where where;
    UINT state, mask;
  };
  const UINT both = LVIS_FOCUSED | LVIS_SELECTED;
  const Case cases[] = {
      {"focus and select an item below the view", kBelow, both, both},
      {"focus an item below the view", kBelow, LVIS_FOCUSED, LVIS_FOCUSED},
      {"select an item below the view", kBelow, LVIS_SELECTED, LVIS_SELECTED},
      {"focus and select an item partly in view", kPartly, both, both},
      {"focus and select an item in view", kInView, both, both},
      {"focus the focused item again, it below the view", kFocusedBelow, LVIS_FOCUSED, LVIS_FOCUSED},
  };
  // The paints of the list, among the notes.
  static WNDPROC original;
  original = nullptr;
  WNDPROC counting = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) g_notes.push_back(Note{WM_PAINT, -1, 0, 0, {0, 0}, 0, 0, h});
    return CallWindowProcW(original, h, m, w, l);
  };
  HIMAGELIST images = SolidImages(48, {0x00808080});
  lists_.push_back(images);
  std::ostringstream out;
  char line[160];
  for (const Case &c : cases) {
    out << "case " << c.name << "\n";
    HWND lv = MakeList(LVS_ICON | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_AUTOARRANGE | LVS_SHAREIMAGELISTS,
                       {0, 26, 240, 320});
    ASSERT_NE(lv, nullptr);
    (void)ListView_SetImageList(lv, images, LVSIL_NORMAL);
    SendMessageW(lv, LVM_SETICONSPACING, 0, MAKELPARAM(72, 72));
    for (int i = 0; i < 40; ++i) {
      std::string digits = std::to_string(i);
      Insert(lv, i, u"item" + std::u16string(digits.begin(), digits.end()) + u".jpg", 0);
    }
    ListView_SetItemState(lv, 0, both, both);
    RECT client;
    GetClientRect(lv, &client);
    auto inView = [&](int i) {
      RECT r;
      EXPECT_TRUE(ListView_GetItemRect(lv, i, &r, LVIR_BOUNDS));
      if (r.top >= client.top && r.bottom <= client.bottom) return 1;
      return r.bottom > client.top && r.top < client.bottom ? 0 : -1;
    };
    auto place = [](int p) { return p > 0 ? "in view" : p == 0 ? "partly in view" : "out of view"; };
    auto first = [&](int want) {
      for (int i = 0; i < 40; ++i)
        if (inView(i) == want) return i;
      return -1;
    };
    int item = c.where == kPartly ? first(0) : c.where == kInView ? 1 : first(-1);
    ASSERT_GE(item, 0) << c.name;
    if (c.where == kFocusedBelow) {
      ListView_SetItemState(lv, item, LVIS_FOCUSED, LVIS_FOCUSED);
      SendMessageW(lv, LVM_ENSUREVISIBLE, 0, FALSE);
    }
    original = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(lv, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting)));
    UpdateWindow(parent_);
    Pump();
    out << "  the item: " << place(inView(item)) << "\n";
    auto origin = [lv] {
      POINT o = {};
      SendMessageW(lv, LVM_GETORIGIN, 0, reinterpret_cast<LPARAM>(&o));
      return o.y;
    };
    int before = origin();
    g_notes.clear();
    LVITEMW it = {};
    it.state = c.state;
    it.stateMask = c.mask;
    BOOL ok = BOOL(SendMessageW(lv, LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&it)));
    for (const Note &n : g_notes) {
      if (n.code == WM_PAINT) {
        out << "  paint\n";
      } else if (n.code == LVN_ITEMCHANGING || n.code == LVN_ITEMCHANGED) {
        std::snprintf(line, sizeof line, "  %s item %d new 0x%x old 0x%x\n",
                      n.code == LVN_ITEMCHANGING ? "LVN_ITEMCHANGING" : "LVN_ITEMCHANGED", n.item, n.newState,
                      n.oldState);
        out << line;
      }
    }
    out << "  LVM_SETITEMSTATE answers " << ok << "\n";
    RECT u;
    out << "  after: " << (origin() != before ? "scrolled" : "not scrolled") << ", the item "
        << place(inView(item)) << ", " << (GetUpdateRect(lv, &u, FALSE) ? "some left to paint" : "nothing left to paint")
        << "\n";
    SetWindowLongPtrW(lv, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    DestroyWindow(lv);
  }
  std::ifstream expected(PROBE_DIR "/lvfocusprobe.expected");
  ASSERT_TRUE(expected.good());
  std::stringstream want;
  want << expected.rdbuf();
  EXPECT_EQ(out.str(), want.str());
}

// The notifications around state changes, case by case as
// tests/cesim/wm/lvstateprobe.cpp makes them under Wine, written as the
// probe writes them and compared with what it printed there
// (tests/cesim/wm/lvstateprobe.expected): a change that changes nothing, all
// items at once (-1), deleting the focused or selected item.
TEST_F(ListViewTest, StateChangesNotifyAsOnTheDesktop) {
  enum Action { kSet, kDelete };
  struct Case {
    const char *name;
    DWORD style;
    int focus, selected, alsoSelected;
    Action action;
    int item;
    UINT state, mask;
  };
  const Case cases[] = {
      {"select the selected item again", LVS_SINGLESEL, 2, 2, -1, kSet, 2, LVIS_SELECTED, LVIS_SELECTED},
      {"focus the focused item again", LVS_SINGLESEL, 2, 2, -1, kSet, 2, LVIS_FOCUSED, LVIS_FOCUSED},
      {"an empty mask", LVS_SINGLESEL, 2, 2, -1, kSet, 3, LVIS_SELECTED, 0},
      {"unselect all", LVS_SINGLESEL, 2, 2, -1, kSet, -1, 0, LVIS_SELECTED},
      {"unselect all, none selected", LVS_SINGLESEL, 2, -1, -1, kSet, -1, 0, LVIS_SELECTED},
      {"unselect all, two selected", 0, 2, 1, 3, kSet, -1, 0, LVIS_SELECTED},
      {"select all", 0, 2, 1, -1, kSet, -1, LVIS_SELECTED, LVIS_SELECTED},
      {"select all, single selection", LVS_SINGLESEL, 2, 1, -1, kSet, -1, LVIS_SELECTED, LVIS_SELECTED},
      {"focus all", LVS_SINGLESEL, 2, 2, -1, kSet, -1, LVIS_FOCUSED, LVIS_FOCUSED},
      {"unfocus all", LVS_SINGLESEL, 2, 2, -1, kSet, -1, 0, LVIS_FOCUSED},
      {"delete the focused and selected item", LVS_SINGLESEL, 2, 2, -1, kDelete, 2, 0, 0},
      {"delete an item before the focused one", LVS_SINGLESEL, 2, 2, -1, kDelete, 0, 0, 0},
      {"delete the last item, focused and selected", LVS_SINGLESEL, 4, 4, -1, kDelete, 4, 0, 0},
      {"delete the selected item, focus elsewhere", 0, 1, 3, -1, kDelete, 3, 0, 0},
  };
  auto name = [](UINT code) -> const char * {
    switch (code) {
      case LVN_ITEMCHANGING: return "LVN_ITEMCHANGING";
      case LVN_ITEMCHANGED: return "LVN_ITEMCHANGED";
      case LVN_DELETEITEM: return "LVN_DELETEITEM";
      case LVN_DELETEALLITEMS: return "LVN_DELETEALLITEMS";
      case LVN_INSERTITEM: return "LVN_INSERTITEM";
      default: return nullptr;
    }
  };
  std::ostringstream out;
  char line[160];
  for (const Case &c : cases) {
    out << "case " << c.name << "\n";
    HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"list", WS_CHILD | WS_VISIBLE | LVS_ICON | c.style, 0, 0, 240, 276,
                              parent_, reinterpret_cast<HMENU>(INT_PTR(12)), nullptr, nullptr);
    ASSERT_NE(lv, nullptr);
    for (int i = 0; i < 5; ++i) Insert(lv, i, u"item " + std::u16string(1, char16_t(u'0' + i)), 0);
    if (c.focus >= 0) ListView_SetItemState(lv, c.focus, LVIS_FOCUSED, LVIS_FOCUSED);
    for (int s : {c.selected, c.alsoSelected})
      if (s >= 0) ListView_SetItemState(lv, s, LVIS_SELECTED, LVIS_SELECTED);
    g_notes.clear();
    BOOL ok;
    if (c.action == kSet) {
      LVITEMW it = {};
      it.state = c.state;
      it.stateMask = c.mask;
      ok = BOOL(SendMessageW(lv, LVM_SETITEMSTATE, WPARAM(c.item), reinterpret_cast<LPARAM>(&it)));
    } else {
      ok = BOOL(SendMessageW(lv, LVM_DELETEITEM, WPARAM(c.item), 0));
    }
    for (const Note &n : g_notes) {
      if (!name(n.code)) continue;
      std::snprintf(line, sizeof line, "  %s item %d new 0x%x old 0x%x changed 0x%x\n", name(n.code), n.item,
                    n.newState, n.oldState, n.changed);
      out << line;
    }
    out << "  " << (c.action == kSet ? "LVM_SETITEMSTATE" : "LVM_DELETEITEM") << " answers " << ok << "\n";
    int count = ListView_GetItemCount(lv);
    out << "  after: " << count << " items, focused";
    for (int i = 0; i < count; ++i)
      if (ListView_GetItemState(lv, i, LVIS_FOCUSED)) out << " " << i;
    out << ", selected";
    for (int i = 0; i < count; ++i)
      if (ListView_GetItemState(lv, i, LVIS_SELECTED)) out << " " << i;
    out << "\n";
    DestroyWindow(lv);
  }
  std::ifstream expected(PROBE_DIR "/lvstateprobe.expected");
  ASSERT_TRUE(expected.good());
  std::stringstream want;
  want << expected.rdbuf();
  EXPECT_EQ(out.str(), want.str());
}

}  // namespace
