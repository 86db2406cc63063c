// Which messages reach the gallery's own list-view, pane and frame procedures,
// and in what order, once the module has hooked a gallery: paints,
// notifications, taps, and destruction in both orders.
#include "GalleryDevice.h"

#include <cesim/programs.h>
#include <cesim/screen.h>

namespace gallery_test {
namespace {

using Seq = std::vector<Event>;

const Event kListPaint{kList, WM_PAINT, 0};
const Event kListErase{kList, WM_ERASEBKGND, 0};
const Event kListDown{kList, WM_LBUTTONDOWN, 0};
const Event kListUp{kList, WM_LBUTTONUP, 0};
const Event kListDestroy{kList, WM_DESTROY, 0};
const Event kFrameDestroy{kFrame, WM_DESTROY, 0};
const Event kPaneDestroy{kPane, WM_DESTROY, 0};
Event PaneNote(UINT code) { return Event{kPane, WM_NOTIFY, code}; }

class ListViewHookTest : public GalleryDevice {
 protected:
  // The camera folder: the camera item first, then three pictures.
  void MakeCameraFolder() {
    MakeGallery();
    SetSolidImage(0x00C02020);
    AddCameraItem();
    for (const char16_t *name : {u"a.jpg", u"b.jpg", u"c.jpg"})
      AddItem(std::u16string(kCameraFolder) + u"\\" + name);
    Pump();
  }
  void Tap(POINT pt) {
    ASSERT_TRUE(cesim::host::Tap(pt.x, pt.y));
    Pump();
  }
};

TEST_F(ListViewHookTest, PaintGoesToTheGalleryWithThePaintContext) {
  MakeCameraFolder();
  HandOver();
  InvalidateRect(list_, nullptr, TRUE);
  UpdateWindow(list_);
  // One BeginPaint (its erase reaches the gallery), then the gallery paints
  // into that context (the control offers its parent custom draw); the module
  // answers 0 and nothing reaches the frame.
  EXPECT_EQ(Events(), (Seq{kListErase, kListPaint, PaneNote(NM_CUSTOMDRAW)}));
  EXPECT_NE(LastListPaintWParam(), 0u);
  // The module's only lines are those of the overlays' layout, which reads
  // every item's path (the camera item's text too).
  std::vector<std::u16string> expected = {Line(u"GetItemPath lpszFullPath = 81B-1DFC-4bd0-A72A-A9B3CCCDA653}")};
  for (const char16_t *name : {u"a.jpg", u"b.jpg", u"c.jpg"})
    expected.push_back(Line(u"GetItemPath lpszFullPath = " + std::u16string(kCameraFolder) + u"\\" + name));
  EXPECT_EQ(Lines(), expected);
  // What the control painted into the module's paint context is on the screen.
  POINT center = ItemCenterOnScreen(1);
  EXPECT_EQ(cesim::host::ScreenPixel(center.x, center.y), 0x00C02020u);
  // Nothing is left to paint.
  Events().clear();
  Pump();
  EXPECT_TRUE(Only({WM_PAINT}).empty());
}

TEST_F(ListViewHookTest, NotificationsPassWithTheGallerysResult) {
  MakeCameraFolder();
  HandOver();
  NMHDR hdr = {list_, 99, UINT(-12)};
  EXPECT_EQ(SendMessageW(list_, WM_NOTIFY, 99, reinterpret_cast<LPARAM>(&hdr)), 0x5A5A);
  EXPECT_EQ(Events(), (Seq{Event{kList, WM_NOTIFY, UINT(-12)}}));
}

TEST_F(ListViewHookTest, TapsOnTheCameraItemAndElsewhere) {
  InstallCamera();
  struct Case {
    const char *name;
    int item;
    bool cameraSupport;
    bool picker;
    bool cameraInstalled;
    Seq expected;
    int cameraRuns;
  };
  // The control takes the release of a tap in its own loop at the press, so
  // no WM_LBUTTONUP follows a press it handled.
  const Seq passedOn = {kListDown, PaneNote(NM_RELEASEDCAPTURE), PaneNote(LVN_ITEMCHANGING),
                        PaneNote(LVN_ITEMCHANGED), PaneNote(NM_CLICK), PaneNote(LVN_ITEMACTIVATE)};
  const Case cases[] = {
      // The camera starts and the gallery never sees the press; the release
      // alone makes no click.
      {"camera item", 0, true, false, true, Seq{kListUp}, 1},
      {"other item", 2, true, false, true, passedOn, 0},
      {"no camera support", 0, false, false, true, passedOn, 0},
      {"inside a file picker", 0, true, true, true, passedOn, 0},
      {"camera does not start", 0, true, false, false, passedOn, 0},
  };
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"FILEPICKER";
  ASSERT_NE(RegisterClassW(&wc), 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.cameraSupport) DeleteKey(u"SOFTWARE\\Norva\\Camera\\P1");
    else CreateKey(u"SOFTWARE\\Norva\\Camera\\P1");
    if (c.cameraInstalled) InstallCamera();
    else cesim::host::UnregisterProgram(u"\\Windows\\Camera.exe");
    HWND picker = nullptr;
    if (c.picker) {
      picker = CreateWindowExW(0, u"FILEPICKER", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(picker, nullptr);
    }
    MakeGallery(kCameraFolder, picker);
    AddCameraItem();
    AddItem(std::u16string(kCameraFolder) + u"\\a.jpg");
    AddItem(std::u16string(kCameraFolder) + u"\\b.jpg");
    Pump();
    HandOver();
    int runsBefore = CameraRuns();
    Tap(ItemCenterOnScreen(c.item));
    cesim::host::StopPrograms(2000);
    std::vector<Event> seen = Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NOTIFY});
    // Focus and painting notifications are not part of the question.
    std::vector<Event> filtered;
    for (const Event &e : seen)
      if (e.code != UINT(NM_SETFOCUS) && e.code != UINT(NM_KILLFOCUS) && e.code != UINT(NM_CUSTOMDRAW))
        filtered.push_back(e);
    EXPECT_EQ(filtered, c.expected);
    EXPECT_EQ(CameraRuns() - runsBefore, c.cameraRuns);
    DestroyWindow(picker ? picker : frame_);
    ReleaseModule();
    Events().clear();
    TakePort();
  }
}

TEST_F(ListViewHookTest, FrameDestroyedFirstGivesTheListViewBack) {
  MakeCameraFolder();
  HandOver();
  const LONG_PTR listHook = GetWindowLongPtrW(list_, GWLP_WNDPROC);
  const LONG_PTR frameHook = GetWindowLongPtrW(frame_, GWLP_WNDPROC);
  ASSERT_TRUE(DestroyWindow(frame_));
  // The window manager sends WM_DESTROY to the frame before its children; the
  // record goes with the frame, and gives the list view back first, so the
  // list view's own destruction reaches the gallery and the control (which
  // deletes its items).
  EXPECT_EQ(Only({WM_DESTROY, WM_NOTIFY}),
            (Seq{kFrameDestroy, kPaneDestroy, kListDestroy, PaneNote(LVN_DELETEALLITEMS), PaneNote(LVN_DELETEITEM),
                 PaneNote(LVN_DELETEITEM), PaneNote(LVN_DELETEITEM), PaneNote(LVN_DELETEITEM)}));
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                         Line(u"HP_PixWndProc WM_DESTROY spfnOrigPixWndProc = " +
                              Hex8(uintptr_t(FrameProcAddress()))),
                         Line(u"HP_PixWndProc SetWindowLong nRetVal = " + Hex8(uintptr_t(frameHook))),
                         Line(u"ReleaseHookRecord spfnOrigListViewWndProc = " + Hex8(uintptr_t(ListProcAddress()))),
                         Line(u"ReleaseHookRecord SetWindowLong nRetVal = " + Hex8(uintptr_t(listHook))),
                     }));
}

TEST_F(ListViewHookTest, ListViewDestroyedFirstUnhooksItself) {
  MakeCameraFolder();
  HandOver();
  const LONG_PTR listHook = GetWindowLongPtrW(list_, GWLP_WNDPROC);
  const LONG_PTR frameHook = GetWindowLongPtrW(frame_, GWLP_WNDPROC);
  ASSERT_TRUE(DestroyWindow(list_));
  EXPECT_EQ(Only({WM_DESTROY}), (Seq{kListDestroy}));
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{
                         Line(u"HP_ListViewWndProc WM_DESTROY spfnOrigListViewWndProc = " +
                              Hex8(uintptr_t(ListProcAddress()))),
                         Line(u"HP_ListViewWndProc SetWindowLong nRetVal = " + Hex8(uintptr_t(listHook))),
                     }));
  // The frame is still hooked; its destruction frees the record and does not
  // touch the list view, which is gone.
  EXPECT_EQ(GetWindowLongPtrW(frame_, GWLP_WNDPROC), frameHook);
  Events().clear();
  ASSERT_TRUE(DestroyWindow(frame_));
  EXPECT_EQ(Only({WM_DESTROY}), (Seq{kFrameDestroy, kPaneDestroy}));
  std::vector<std::u16string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], Line(u"HP_PixWndProc SetWindowLong nRetVal = " + Hex8(uintptr_t(frameHook))));
}

TEST_F(ListViewHookTest, MessagesForAListViewWithoutRecord) {
  MakeCameraFolder();
  HandOver();
  const LONG_PTR listHook = GetWindowLongPtrW(list_, GWLP_WNDPROC);
  // A second list view whose procedure is the module's but which has no
  // record: the module answers 0 and the gallery sees nothing.
  HWND other = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, pane_, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(other, nullptr);
  SetWindowLongPtrW(other, GWLP_WNDPROC, listHook);
  EXPECT_EQ(SendMessageW(other, LVM_GETITEMCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(other, WM_LBUTTONDOWN, 0, MAKELPARAM(-5, -5)), 0);
  EXPECT_EQ(Lines(), (std::vector<std::u16string>{Line(u"ListViewWndProc No Hook Match."),
                                                   Line(u"ListViewWndProc No Hook Match.")}));
  // A destroyed list view's handle: the call fails before any procedure.
  HWND dead = list_;
  DestroyWindow(frame_);
  Lines();
  Events().clear();
  SetLastError(0);
  EXPECT_EQ(SendMessageW(dead, WM_PAINT, 0, 0), 0);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Lines().empty());
}

}  // namespace
}  // namespace gallery_test
