// The list view's labels with the device's fonts: each label's text lies
// inside its label rectangle (dark on the light list), a name too long for
// its cell ends in "..." there, and names beyond Latin draw as glyphs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include <cesim/host.h>
#include <cesim/screen.h>

#include <commctrl.h>

#include "ScratchDevice.h"

namespace {

class LabelTextTest : public ::testing::Test {
 protected:
  // The device must be booted and the control class registered before the list can be created. The
  // list sits at the screen's origin, which lets the test use its client coordinates as screen
  // coordinates.
  void SetUp() override {
    base_ = testsupport::MakeScratchFolder("cesim-labels");
    ASSERT_FALSE(base_.empty());
    ASSERT_NE(testsupport::BootAsGallery(base_), 0u);
    INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    lv_ = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_VISIBLE | LVS_ICON, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                          nullptr);
    ASSERT_NE(lv_, nullptr);
  }
  void TearDown() override {
    // If SetUp stopped early, lv_ is still null and there is nothing to destroy. The window goes
    // before the device is shut down.
    if (IsWindow(lv_)) DestroyWindow(lv_);
    testsupport::ShutdownAndRemove(base_);
  }
  void Insert(int at, const std::u16string &text) {
    LVITEMW it = {};
    it.mask = LVIF_TEXT;
    it.iItem = at;
    it.pszText = const_cast<LPWSTR>(text.c_str());
    ASSERT_EQ(ListView_InsertItem(lv_, &it), at);
  }
  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  // All three colour channels must be below 160. Grey 0x9F9F9F (159) still counts as dark and
  // 0xA0A0A0 does not; a colour with even one bright channel is not dark either.
  static bool Dark(uint32_t p) { return ((p >> 16) & 0xFF) < 160 && ((p >> 8) & 0xFF) < 160 && (p & 0xFF) < 160; }

  std::filesystem::path base_;
  HWND lv_ = nullptr;
};

TEST_F(LabelTextTest, LabelsStayInsideTheirRectangles) {
  // The second name is the one too long for its cell; the others cover plain Latin, CJK and
  // accented text.
  const std::vector<std::u16string> names = {u"Beach.jpg", u"Île de la Cité au bord de la Seine.jpg", u"写真.jpg",
                                             u"Été.jpg"};
  for (size_t i = 0; i < names.size(); ++i) Insert(int(i), names[i]);
  UpdateWindow(lv_);
  Pump();
  std::vector<RECT> labels;
  for (size_t i = 0; i < names.size(); ++i) {
    RECT r;
    ASSERT_TRUE(ListView_GetItemRect(lv_, int(i), &r, LVIR_LABEL));
    labels.push_back(r);
  }
  // One snapshot serves all the checks. It holds rows of 240 pixels, so pixel (x, y) is at y * 240
  // + x.
  std::vector<uint32_t> screen = cesim::host::ScreenPixels();
  std::vector<int> ink(names.size(), 0);
  int stray = 0;
  for (int y = 0; y < 320; ++y) {
    for (int x = 0; x < 240; ++x) {
      if (!Dark(screen[size_t(y) * 240 + x])) continue;
      bool inside = false;
      for (size_t i = 0; i < labels.size(); ++i) {
        // Right and bottom are exclusive, as in RECT generally, so touching labels do not share a
        // pixel.
        if (x >= labels[i].left && x < labels[i].right && y >= labels[i].top && y < labels[i].bottom) {
          ++ink[i];
          inside = true;
        }
      }
      // Dark pixels outside all the labels are counted, so text that spills over or is drawn in
      // the wrong place fails the test.
      stray += inside ? 0 : 1;
    }
  }
  EXPECT_EQ(stray, 0);
  // At least 16 dark pixels per label show that something was really drawn, including for the
  // non-Latin name.
  for (size_t i = 0; i < names.size(); ++i) EXPECT_GT(ink[i], 15) << i;
  // The long name, shortened to fit, fills its label about edge to edge.
  const RECT &l = labels[1];
  // The start values lie outside the screen, so the first dark pixel replaces both. If none were
  // found, last would stay -1 and the right-hand check would compare the label's whole right
  // coordinate with 8.
  int first = 240, last = -1;
  for (int y = l.top; y < l.bottom; ++y)
    for (int x = l.left; x < l.right; ++x)
      if (Dark(screen[size_t(y) * 240 + x])) first = std::min(first, x), last = std::max(last, x);
  EXPECT_LE(first - l.left, 8);
  // The last column inside the label is right - 1, because right is exclusive.
  EXPECT_LE(l.right - 1 - last, 8);
}

}  // namespace
