// The overlay set over the list: how it grows, what it does for items that
// are gone, the GIF badges drawn onto the list, and what is left after the
// list view or its frame is destroyed.
#include "ThumbsDevice.h"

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
