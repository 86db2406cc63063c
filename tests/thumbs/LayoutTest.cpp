// The overlay set over the list: how it grows, what it does for items that
// are gone, the GIF badges drawn onto the list, and what is left after the
// list view or its frame is destroyed.
#include "ThumbsDevice.h"

#include <cesim/files.h>
#include <cesim/screen.h>

namespace thumbs_test {
namespace {

using Paths = std::vector<std::u16string>;
const std::u16string kFolder = u"\\My Documents\\My Pictures";

class LayoutTest : public ThumbsDevice {
 protected:
  static std::vector<std::u16string> Names(int n, const std::u16string &ext) {
    std::vector<std::u16string> out;
    for (int i = 0; i < n; ++i) out.push_back(u"f" + galvex_test::Dec(100 + i) + ext);
    return out;
  }
  int VisibleOverlays() {
    int n = 0;
    for (HWND h : Overlays()) n += IsWindowVisible(h) ? 1 : 0;
    return n;
  }
};

TEST_F(LayoutTest, TheFirstPassMakesTwelveThenTheRestArePlacedAtTheNext) {
  // 19 videos and the camera item: 20 items.
  MakeFolder(kFolder, Names(19, u".avi"));
  HandOver();
  PaintList();
  // 12 overlays, then 8 more; items 0 to 11 placed (the 11 videos among them
  // asked for), the rest at the next pass.
  EXPECT_EQ(Overlays().size(), 20u);
  EXPECT_EQ(TakeRequests().size(), 11u);
  EXPECT_EQ(VisibleOverlays(), 11);
  PaintList();
  EXPECT_EQ(TakeRequests().size(), 8u);
  EXPECT_EQ(VisibleOverlays(), 19);
  EXPECT_NE(OverlayOver(19), nullptr);
  // The set never shrinks: overlays without an item are reset and hidden.
  for (int i = 19; i >= 5; --i) (void)ListView_DeleteItem(list_, i);
  PaintList();
  EXPECT_EQ(Overlays().size(), 20u);
  EXPECT_EQ(VisibleOverlays(), 4);
  EXPECT_TRUE(TakeRequests().empty());
}

TEST_F(LayoutTest, AShortListHasTwelveOverlaysWithTheSpareOnesHidden) {
  MakeFolder(kFolder, {u"a.avi", u"b.jpg", u"c.avi", u"d.jpg"});
  HandOver();
  for (int pass = 0; pass < 3; ++pass) PaintList();
  EXPECT_EQ(Overlays().size(), 12u);
  EXPECT_EQ(VisibleOverlays(), 2);
  // The gallery's painting is not covered where there is no video.
  POINT p = ItemCenterOnScreen(2);
  EXPECT_EQ(WindowFromPoint(p), list_);
  p = ItemCenterOnScreen(1);
  EXPECT_EQ(WindowFromPoint(p), OverlayOver(1));
}

TEST_F(LayoutTest, GifBadgeIsDrawnOnTheListOutsideTheAreaToRepaint) {
  MakeFolder(kFolder, {u"Dance.gif", u"Logo.gif", u"a.jpg"});
  SetSolidImage(0x00406080);
  HandOver();
  PaintList();
  // The animated GIF's overlay stays hidden; its item gets the GIF badge in
  // its bottom-right corner, set in like an overlay (2 pixels at 96 dpi).
  RECT item;
  ListView_GetItemRect(list_, 1, &item, LVIR_BOUNDS);
  MapWindowPoints(list_, nullptr, reinterpret_cast<POINT *>(&item), 2);
  const int bx = item.right - 2 - 20, by = item.bottom - 2 - 20;
  auto px = [](int x, int y) { return cesim::host::ScreenPixel(x, y); };
  EXPECT_FALSE(IsWindowVisible(OverlayOver(1)));
  EXPECT_EQ(px(bx + 1, by + 12), 0x00FFFFFFu);  // the plate's rim
  EXPECT_EQ(px(bx + 3, by + 9), 0x005C1C80u);   // its fill
  EXPECT_EQ(px(bx + 3, by + 10), 0x00FFFFFFu);  // the G
  // The still GIF gets none.
  RECT still;
  ListView_GetItemRect(list_, 2, &still, LVIR_BOUNDS);
  MapWindowPoints(list_, nullptr, reinterpret_cast<POINT *>(&still), 2);
  EXPECT_NE(px(still.right - 22 + 3, still.bottom - 22 + 9), 0x005C1C80u);

  // Black over the badge, then a paint of another item only: the badge comes
  // back (drawn on the paint context beyond the area to repaint) while the
  // rest of the GIF item stays black (the gallery painted only the other one).
  HDC dc = GetDC(list_);
  RECT gif;
  ListView_GetItemRect(list_, 1, &gif, LVIR_BOUNDS);
  FillRect(dc, &gif, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(list_, dc);
  ASSERT_EQ(px(bx + 1, by + 12), 0u);
  RECT other;
  ListView_GetItemRect(list_, 3, &other, LVIR_BOUNDS);
  InvalidateRect(list_, &other, TRUE);
  UpdateWindow(list_);
  EXPECT_EQ(px(bx + 1, by + 12), 0x00FFFFFFu);
  EXPECT_EQ(px(bx + 3, by + 9), 0x005C1C80u);
  EXPECT_EQ(px(item.left + 4, item.top + 4), 0u);
}

// A notification alone lays the overlays out, without any paint of the list.
TEST_F(LayoutTest, ANotificationLaysTheOverlaysOut) {
  MakeFolder(kFolder, {u"a.jpg", u"Clip.avi"});
  HandOver();
  ASSERT_TRUE(Overlays().empty());
  ValidateRect(list_, nullptr);
  NMHDR hdr = {list_, 99, UINT(-12)};
  SendMessageW(list_, WM_NOTIFY, 99, reinterpret_cast<LPARAM>(&hdr));
  EXPECT_TRUE(Only({WM_PAINT}).empty());
  EXPECT_EQ(Overlays().size(), 12u);
  EXPECT_EQ(TakeRequestedPaths(), Paths{Path(kFolder, u"Clip.avi")});
  HWND overlay = OverlayOver(2);
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(IsWindowVisible(overlay));
}

// An overlay works its GIF flag out once per path: the file is not read again
// while the item keeps its path, not even when the file was replaced by a
// still GIF of the same name.  An overlay reset for an item that is gone
// draws no badge (it holds no badge icon), and sees the path as new when the
// item comes back.
TEST_F(LayoutTest, TheGifFlagIsWorkedOutOncePerPath) {
  MakeFolder(kFolder, {u"a.jpg", u"Dance.gif"});
  SetSolidImage(0x00406080);
  const int icons = cesim::host::CountGdiObjects(process_).icons;
  HandOver();
  auto badged = [this] {
    RECT item;
    ListView_GetItemRect(list_, 2, &item, LVIR_BOUNDS);
    MapWindowPoints(list_, nullptr, reinterpret_cast<POINT *>(&item), 2);
    return cesim::host::ScreenPixel(item.right - 2 - 20 + 3, item.bottom - 2 - 20 + 9) == 0x005C1C80u;
  };
  PaintList();
  EXPECT_TRUE(badged());
  EXPECT_EQ(cesim::host::CountGdiObjects(process_).icons, icons + 1);
  cesim::host::ResetFileReadCalls();
  PaintList();
  PaintList();
  EXPECT_EQ(cesim::host::FileReadCalls(), 0u);
  const std::filesystem::path pictures = std::filesystem::path(DEVICE_IMAGE_ROOT) / "My Documents" / "My Pictures";
  std::filesystem::copy_file(pictures / "Logo.gif", HostPath("My Documents/My Pictures/Dance.gif"),
                             std::filesystem::copy_options::overwrite_existing);
  PaintList();
  EXPECT_TRUE(badged());
  EXPECT_EQ(cesim::host::FileReadCalls(), 0u);

  ASSERT_TRUE(ListView_DeleteItem(list_, 2));
  PaintList();
  EXPECT_EQ(cesim::host::CountGdiObjects(process_).icons, icons);
  AddItem(Path(kFolder, u"Dance.gif"));
  PaintList();
  EXPECT_GT(cesim::host::FileReadCalls(), 0u);
  EXPECT_FALSE(badged());
}

// Out of memory in a layout pass, whichever allocation fails (the overlay
// array, an overlay, the array's storage as it grows): the pass stops and the
// next passes make the rest.  Every item ends with its overlay, no window is
// left over, and each video is asked for once.
TEST_F(LayoutTest, APassOutOfMemoryIsCompletedByTheNext) {
  // 1 array, 20 overlays and 6 times storage for the first pass of 20 items.
  for (int skip = 0; skip <= 27; ++skip) {
    SCOPED_TRACE("allocations before the failure: " + std::to_string(skip));
    MakeFolder(kFolder, Names(19, u".avi"));
    HandOver();
    cesim::host::FailAllocations(skip, 1);
    PaintList();
    cesim::host::FailAllocations(0, 0);
    for (int pass = 0; pass < 3; ++pass) PaintList();
    EXPECT_EQ(Overlays().size(), 20u);
    EXPECT_EQ(VisibleOverlays(), 19);
    EXPECT_EQ(TakeRequests().size(), 19u);
    DestroyWindow(frame_);
    ReleaseModule();
    records_.clear();
  }
}

TEST_F(LayoutTest, NothingIsLeftAfterEitherDestructionOrder) {
  for (bool frameFirst : {true, false}) {
    SCOPED_TRACE(frameFirst ? "frame first" : "list view first");
    // The system's shared icon that the overlay class names lives on.
    LoadIconW(nullptr, IDI_APPLICATION);
    int iconsBefore = LiveIcons();
    MakeFolder(kFolder, {u"a.avi", u"Dance.gif", u"b.avi", u"c.jpg"});
    HandOver();
    PaintList();
    PaintList();
    ASSERT_EQ(Overlays().size(), 12u);
    EXPECT_GT(LiveIcons(), iconsBefore);  // the video and GIF badges
    std::vector<HBITMAP> bitmaps = HandedOut();
    ASSERT_EQ(bitmaps.size(), 2u * (frameFirst ? 1 : 2));
    std::vector<HWND> overlays = Overlays();
    ASSERT_TRUE(DestroyWindow(frameFirst ? frame_ : list_));
    if (!frameFirst) {
      ASSERT_TRUE(DestroyWindow(frame_));
    }
    for (HWND h : overlays) EXPECT_FALSE(IsWindow(h));
    // The thumbnails and badges went with the overlays.
    BITMAP bm;
    for (size_t i = bitmaps.size() - 2; i < bitmaps.size(); ++i)
      EXPECT_EQ(GetObjectW(bitmaps[i], sizeof bm, &bm), 0) << "bitmap " << i;
    EXPECT_EQ(LiveIcons(), iconsBefore);
    ReleaseModule();
    Lines();
  }
}

}  // namespace
}  // namespace thumbs_test
