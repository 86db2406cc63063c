// The overlays one by one: which items are videos, the requests to the
// thumbnail object, the picture and the badge an overlay shows at each screen
// size, and taps on an overlay.
#include "ThumbsDevice.h"

#include <cesim/screen.h>

#include <array>
#include <filesystem>

#include <msgqueue.h>

namespace thumbs_test {
namespace {

using Paths = std::vector<std::u16string>;
const std::u16string kFolder = u"\\My Documents\\My Pictures";
const std::u16string kOem = u"Software\\Microsoft\\Pictures\\Camera\\OEM";

class OverlayTest : public ThumbsDevice {
 protected:
  // Reads the automation queue's text states of one name.
  void OpenStates() {
    reader_ = OpenAutomationReader();
    ASSERT_NE(reader_, nullptr);
  }
  Paths TakeStates(const std::u16string &name) {
    Paths out;
    uint8_t buf[1024];
    DWORD n = 0, flags = 0;
    while (reader_ && ReadMsgQueue(reader_, buf, sizeof buf, &n, 0, &flags)) {
      EXPECT_EQ(n, 228u);
      if (std::u16string(reinterpret_cast<const char16_t *>(buf)) == name)
        out.push_back(reinterpret_cast<const char16_t *>(buf + 100));
    }
    return out;
  }
  void TearDown() override {
    if (reader_) CloseMsgQueue(reader_);
    ThumbsDevice::TearDown();
  }
  HANDLE reader_ = nullptr;
};

// Which paths count as videos, without and with the device's format list: the
// thumbnail object is asked exactly for those.
TEST_F(OverlayTest, VideoFilesByExtensionAndFormatList) {
  enum Setting { kNone, kText, kNumber };
  struct Case {
    const char *name;
    Setting setting;
    const char16_t *formats;
    Paths items;
    Paths videos;
  };
  const Case cases[] = {
      {"defaults", kNone, u"",
       {u"clip.MP4", u"a.3gp", u"b.3G2", u"c.m4v", u"d.avi", u"clip.wmv", u"clip.mpg", u"noext", u"Videos.old\\clip"},
       {u"clip.MP4", u"a.3gp", u"b.3G2", u"c.m4v", u"d.avi"}},
      // The list replaces the defaults; wmv and wma never count; lower and
      // upper case entries match, a short extension inside a longer entry too.
      {"list", kText, u"mpg,3gp,wmv,wma,MOV,Mkv",
       {u"a.MPG", u"a.mpg", u"a.mp4", u"a.wmv", u"a.wma", u"b.3GP", u"c.mov", u"d.mkv", u"e.mp", u"f.pg", u"noext"},
       {u"a.MPG", u"a.mpg", u"b.3GP", u"c.mov", u"e.mp", u"f.pg"}},
      {"a number is no list", kNumber, u"", {u"a.mp4", u"a.mpg"}, {u"a.mp4"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    CreateKey(kOem);
    if (c.setting == kText) SetText(kOem, u"SupportedVideoFormat", c.formats);
    if (c.setting == kNumber) SetDword(kOem, u"SupportedVideoFormat", 7);
    MakeFolder(kFolder, c.items);
    HandOver();
    PaintList();
    Paths expected;
    for (const std::u16string &v : c.videos) expected.push_back(Path(kFolder, v));
    EXPECT_EQ(TakeRequestedPaths(), expected);
    DestroyWindow(frame_);
    ReleaseModule();
    DeleteKey(kOem);
  }
}

// A format list set while overlays exist reaches only overlays made later.
TEST_F(OverlayTest, FormatListReachesOnlyLaterOverlays) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 15; ++i) names.push_back(u"v" + galvex_test::Dec(i + 10) + u".mpg");
  MakeFolder(kFolder, names);
  HandOver();
  // The first pass makes the first 12 overlays without a list (mpg is no
  // default video), and then the rest.
  PaintList();
  EXPECT_TRUE(TakeRequestedPaths().empty());
  CreateKey(kOem);
  SetText(kOem, u"SupportedVideoFormat", u"mpg");
  PaintList();  // overlays 12 to 15 were made before the value too
  EXPECT_TRUE(TakeRequestedPaths().empty());
  // More items: their overlays are made now and read the list.
  for (int i = 15; i < 18; ++i) AddItem(Path(kFolder, u"v" + galvex_test::Dec(i + 10) + u".mpg"));
  PaintList();
  PaintList();
  EXPECT_EQ(TakeRequestedPaths(), (Paths{Path(kFolder, u"v25.mpg"), Path(kFolder, u"v26.mpg"),
                                         Path(kFolder, u"v27.mpg")}));
}

TEST_F(OverlayTest, OneRequestPerPathAndNoneAgainForAFailedOne) {
  OpenStates();
  MakeFolder(kFolder, {u"a.jpg", u"Clip.avi", u"Broken.mp4", u"Other.3gp"});
  HandOver();
  TakePort();
  for (int pass = 0; pass < 10; ++pass) {
    PaintList();
    NMHDR hdr = {list_, 99, UINT(-12)};
    SendMessageW(list_, WM_NOTIFY, 99, reinterpret_cast<LPARAM>(&hdr));
  }
  const std::u16string clip = Path(kFolder, u"Clip.avi"), broken = Path(kFolder, u"Broken.mp4"),
                       other = Path(kFolder, u"Other.3gp");
  std::vector<ThumbRequest> requests = TakeRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, clip);
  EXPECT_EQ(requests[1].path, broken);
  EXPECT_EQ(requests[2].path, other);
  // The size asked for is the overlay's.
  RECT rc;
  GetClientRect(OverlayOver(2), &rc);
  EXPECT_EQ(requests[0].width, rc.right);
  EXPECT_EQ(requests[0].height, rc.bottom);
  EXPECT_GT(rc.right, 0);
  EXPECT_EQ(LiveObjects(), 0);  // each request releases its object
  // The successful ones are published, the failed one is not.
  EXPECT_EQ(TakeStates(u"GetVideoThumbnail"), (Paths{clip, other}));
  // Each request's lines, the failure's among them.
  Paths lines;
  for (const std::u16string &l : Lines())
    if (l.find(u"GetVideoThumbnail") != std::u16string::npos) lines.push_back(l);
  const std::u16string start = Line(u"Starting GetVideoThumbnail"),
                       ok = Line(u"End GetVideoThumbnail, succeeded to get video thumbnail."),
                       failed = Line(u"End GetVideoThumbnail, failed to get video thumbnail.");
  EXPECT_EQ(lines, (Paths{start, ok, start, failed, start, ok}));
  // The failed video's overlay is hidden, the others shown.
  EXPECT_TRUE(IsWindowVisible(OverlayOver(2)));
  EXPECT_FALSE(IsWindowVisible(OverlayOver(3)));
  EXPECT_TRUE(IsWindowVisible(OverlayOver(4)));
  EXPECT_FALSE(IsWindowVisible(OverlayOver(1)));

  // Once the overlay has seen another path, the failed one is asked again.
  LVITEMW it = {};
  it.mask = LVIF_PARAM;
  it.iItem = 3;
  ASSERT_TRUE(ListView_GetItem(list_, &it));
  auto *record = reinterpret_cast<pimg::GalleryItemRecord *>(it.lParam);
  pimg::SetRecordPath(record, Path(kFolder, u"Third.avi"), false);
  PaintList();
  pimg::SetRecordPath(record, broken, false);
  PaintList();
  PaintList();
  EXPECT_EQ(TakeRequestedPaths(), (Paths{Path(kFolder, u"Third.avi"), broken}));
}

// One overlay while the file of its item changes at the same index (a folder
// change, a deletion, a re-sort).  Each step gives the item's path (null: the
// item is deleted and its overlay reset; the next path adds it back), whether
// the thumbnail object is asked for it, whether the overlay shows the
// thumbnail then, and how many bitmaps the gallery's process holds for it (a
// hidden overlay keeps the thumbnail it had until another video replaces it).
// At the end the thread's COM is as the module found it.
TEST_F(OverlayTest, WhatAnOverlayShowsAsItsItemChanges) {
  struct Step {
    const char16_t *path;
    bool asked;
    bool shown;
    int bitmaps;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"video, picture, the video again",
       {{u"A.avi", true, true, 1}, {u"p.jpg", false, false, 1}, {u"A.avi", false, true, 1}}},
      {"video, then an animated GIF", {{u"A.avi", true, true, 1}, {u"Dance.gif", false, false, 1}}},
      {"video, then the same name in other letters", {{u"A.avi", true, true, 1}, {u"a.AVI", false, true, 1}}},
      {"videos replacing each other",
       {{u"A.avi", true, true, 1}, {u"B.mp4", true, true, 1}, {u"C.3gp", true, true, 1}, {u"A.avi", true, true, 1}}},
      {"back to a video after another failed",
       {{u"A.avi", true, true, 1}, {u"Broken.mp4", true, false, 0}, {u"A.avi", true, true, 1}}},
      {"a failed video is not asked for again",
       {{u"Broken.mp4", true, false, 0}, {u"Broken.mp4", false, false, 0}, {u"p.jpg", false, false, 0},
        {u"Broken.mp4", false, false, 0}}},
      {"another failure replaces the failed one",
       {{u"Broken.mp4", true, false, 0}, {u"Broken2.mp4", true, false, 0}, {u"Broken.mp4", true, false, 0}}},
      {"a reset forgets the failed video",
       {{u"Broken.mp4", true, false, 0}, {nullptr, false, false, 0}, {u"Broken.mp4", true, false, 0}}},
      {"a reset forgets the thumbnail",
       {{u"A.avi", true, true, 1}, {nullptr, false, false, 0}, {u"A.avi", true, true, 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MakeFolder(kFolder, {u"Dance.gif"});
    ASSERT_TRUE(ListView_DeleteItem(list_, 1));  // the GIF's file stays for the steps
    HandOver();
    PaintList();
    const int bitmaps = cesim::host::CountGdiObjects(process_).bitmaps;
    HWND overlay = nullptr;
    for (size_t s = 0; s < c.steps.size(); ++s) {
      const Step &step = c.steps[s];
      SCOPED_TRACE("step " + std::to_string(s));
      const bool present = ListView_GetItemCount(list_) > 1;
      if (!step.path) {
        ASSERT_TRUE(ListView_DeleteItem(list_, 1));
      } else if (!present) {
        AddItem(Path(kFolder, step.path));
      } else {
        LVITEMW it = {};
        it.mask = LVIF_PARAM;
        it.iItem = 1;
        ASSERT_TRUE(ListView_GetItem(list_, &it));
        pimg::SetRecordPath(reinterpret_cast<pimg::GalleryItemRecord *>(it.lParam), Path(kFolder, step.path), false);
      }
      PaintList();
      if (!overlay) overlay = OverlayOver(1);
      ASSERT_NE(overlay, nullptr);
      EXPECT_EQ(TakeRequestedPaths(), step.asked ? Paths{Path(kFolder, step.path)} : Paths{});
      EXPECT_EQ(IsWindowVisible(overlay) != FALSE, step.shown);
      EXPECT_EQ(cesim::host::CountGdiObjects(process_).bitmaps, bitmaps + step.bitmaps);
      if (step.shown) {
        RECT o;
        GetWindowRect(overlay, &o);
        EXPECT_EQ(cesim::host::ScreenPixel(o.left, o.top), kThumbLeft);
        EXPECT_EQ(cesim::host::ScreenPixel(o.right - 1, o.top), kThumbRight);
      }
    }
    // The module initialised COM for each request and left it again.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    CoUninitialize();
    DestroyWindow(frame_);
    ReleaseModule();
    records_.clear();
  }
}

TEST_F(OverlayTest, ComInAnotherModeOnTheThreadCreatesNoObject) {
  MakeFolder(kFolder, {u"Clip.avi"});
  HandOver();
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  TakePort();
  PaintList();
  EXPECT_TRUE(TakeRequests().empty());
  Paths lines;
  for (const std::u16string &l : Lines())
    if (l.find(u"GetVideoThumbnail") != std::u16string::npos) lines.push_back(l);
  EXPECT_EQ(lines, (Paths{Line(u"Starting GetVideoThumbnail"),
                          Line(u"End GetVideoThumbnail, failed to get video thumbnail.")}));
  // The module did not leave COM: the thread's own initialisation is still
  // the only one (one CoUninitialize balances it, a second finds none).
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

TEST_F(OverlayTest, TapOnAShownOverlayReachesTheListViewOverItsItem) {
  MakeFolder(kFolder, {u"a.jpg", u"Clip.avi", u"b.jpg"});
  HandOver();
  PaintList();
  HWND overlay = OverlayOver(2);
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(IsWindowVisible(overlay));
  // Placed at (52, 102) in the list: a press at (10, 10) on it reaches the
  // list view at (62, 112).
  SetWindowPos(overlay, nullptr, 52, 102, 60, 50, SWP_NOZORDER);
  Events().clear();
  SendMessageW(overlay, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(10, 10));
  std::vector<Event> downs = Only({WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].lParam, MAKELPARAM(62, 112));
  EXPECT_EQ(downs[0].wParam, WPARAM(MK_LBUTTON | MK_CONTROL));  // the keys held, as they came
  // Negative points keep their sign.
  Events().clear();
  SendMessageW(overlay, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-60, -110));
  downs = Only({WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(short(LOWORD(downs[0].lParam)), -8);
  EXPECT_EQ(short(HIWORD(downs[0].lParam)), -8);

  // A real tap on the screen over the video's item: the list view gets the
  // press on that item, which it selects.
  PaintList();
  Events().clear();
  RECT r;
  GetWindowRect(OverlayOver(2), &r);
  ASSERT_TRUE(cesim::host::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  Pump();
  EXPECT_EQ(Only({WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(ListView_GetNextItem(list_, -1, LVNI_SELECTED), 2);
  // An overlay without a thumbnail forwards nothing.
  Events().clear();
  SendMessageW(OverlayOver(1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_TRUE(Only({WM_LBUTTONDOWN}).empty());
}

// With the device's own thumbnail object (VideoThumb.dll under its class in
// the registry) the overlay shows the clip's real frame with the badge, and
// the damaged clip leaves its overlay hidden and is not asked for again.
TEST_F(OverlayTest, TheDevicesThumbnailObjectGivesTheClipsFrame) {
  RevokeThumbnailObject();
  std::filesystem::copy_file(VIDEOTHUMB_FILE, HostPath("Windows/VideoThumb.dll"));
  HKEY key = nullptr;
  const char16_t server[] = u"\\Windows\\VideoThumb.dll";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{46E80774-C70A-4C94-99DA-8F1F468914DB}\\InprocServer32", 0,
                            nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(server), sizeof server),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const std::filesystem::path samples = std::filesystem::path(DEVICE_IMAGE_ROOT) / "My Documents" / "My Pictures";
  std::filesystem::create_directories(HostPath("My Documents/My Pictures"));
  for (const char *clip : {"Clip01.avi", "Damaged.mp4"})
    std::filesystem::copy_file(samples / clip, HostPath(std::string("My Documents/My Pictures/") + clip));
  MakeFolder(kFolder, {u"Clip01.avi", u"Damaged.mp4"});
  HandOver();
  TakePort();
  PaintList();
  PaintList();
  Paths lines;
  for (const std::u16string &l : Lines())
    if (l.find(u"GetVideoThumbnail") != std::u16string::npos) lines.push_back(l);
  EXPECT_EQ(lines, (Paths{Line(u"Starting GetVideoThumbnail"),
                          Line(u"End GetVideoThumbnail, succeeded to get video thumbnail."),
                          Line(u"Starting GetVideoThumbnail"),
                          Line(u"End GetVideoThumbnail, failed to get video thumbnail.")}));
  EXPECT_FALSE(IsWindowVisible(OverlayOver(2)));
  HWND overlay = OverlayOver(1);
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(IsWindowVisible(overlay));
  // The clip is a blue sky (dark at the top, light at the bottom) with a
  // white ball left of the middle; the gallery's own picture is grey.
  RECT o;
  GetWindowRect(overlay, &o);
  const int w = o.right - o.left, h = o.bottom - o.top;
  auto rgb = [](int x, int y) {
    uint32_t p = cesim::host::ScreenPixel(x, y);
    return std::array<int, 3>{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
  };
  std::array<int, 3> sky = rgb(o.left + w * 3 / 4, o.top + h / 2);
  EXPECT_GT(sky[2], sky[0] + 40) << sky[0] << " " << sky[1] << " " << sky[2];
  EXPECT_GT(sky[2], sky[1]);
  int white = 0;
  for (int y = o.top; y < o.bottom; ++y)
    for (int x = o.left; x < o.left + w / 2; ++x) {
      std::array<int, 3> c = rgb(x, y);
      if (c[0] > 220 && c[1] > 220 && c[2] > 220) ++white;
    }
  EXPECT_GT(white, 4);
  // The badge's white rim sits at the 20-pixel inset.
  EXPECT_EQ(cesim::host::ScreenPixel(o.right - 20 + 1, o.bottom - 20 + 10), 0x00FFFFFFu);
}

// The overlay's picture and its badge at each screen size: the device's
// profiles and test displays for what no profile has (a square VGA screen,
// other densities, different densities across and down).
struct ScreenCase {
  const char *name;
  cesim::host::DisplayProfile profile;
  cesim::host::Orientation orientation;
  int testWidth, testHeight, dpiX, dpiY;  // a test display when testWidth is not 0
  int insetX, insetY;                     // the overlay inside its item
  int badge;                              // the badge's size and inset
};

void PrintTo(const ScreenCase &c, std::ostream *os) { *os << c.name; }

class BadgeTest : public OverlayTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  void SetUp() override {
    const ScreenCase &c = GetParam();
    if (c.testWidth)
      ASSERT_TRUE(cesim::host::SetTestDisplay(c.testWidth, c.testHeight, c.dpiX, c.dpiY));
    else
      cesim::host::SetDisplay(c.profile, c.orientation);
    OverlayTest::SetUp();
  }
  void TearDown() override {
    OverlayTest::TearDown();
    cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
  }
  // Item i's bounding rectangle on the screen.
  RECT ItemOnScreen(int i) {
    RECT item;
    ListView_GetItemRect(list_, i, &item, LVIR_BOUNDS);
    MapWindowPoints(list_, nullptr, reinterpret_cast<POINT *>(&item), 2);
    return item;
  }
};

TEST_P(BadgeTest, OverlayShowsTheThumbnailWithTheBadgeAtTheInset) {
  const ScreenCase &c = GetParam();
  MakeFolder(kFolder, {u"Clip.avi"});
  HandOver();
  PaintList();
  HWND overlay = OverlayOver(1);
  ASSERT_NE(overlay, nullptr);
  ASSERT_TRUE(IsWindowVisible(overlay));
  RECT item = ItemOnScreen(1), o;
  GetWindowRect(overlay, &o);
  EXPECT_EQ(o.left, item.left + c.insetX);
  EXPECT_EQ(o.top, item.top + c.insetY);
  EXPECT_EQ(o.right, item.right - c.insetX);
  EXPECT_EQ(o.bottom, item.bottom - c.insetY);
  // The 8 x 8 thumbnail is stretched over the whole overlay.
  auto px = [](int x, int y) { return cesim::host::ScreenPixel(x, y); };
  EXPECT_EQ(px(o.left, o.top), kThumbLeft);
  EXPECT_EQ(px(o.right - 1, o.top), kThumbRight);
  EXPECT_EQ(px(o.left + (o.right - o.left) / 4, o.bottom - 1), kThumbLeft);
  // The badge (a plate with a white rim, transparent around it) in the
  // bottom-right corner, set in by its own size.
  // Where the badge is transparent the thumbnail shows.
  auto thumb = [&o](int x) { return (x - o.left) * 2 < o.right - o.left ? kThumbLeft : kThumbRight; };
  const int k = c.badge / 20, bx = o.right - c.badge, by = o.bottom - c.badge;
  EXPECT_EQ(px(bx + 1 * k, by + 10 * k), 0x00FFFFFFu);           // the plate's left rim
  EXPECT_EQ(px(bx + 1 * k - 1, by + 10 * k), thumb(bx + k - 1));  // transparent left of it
  EXPECT_EQ(px(bx + 3 * k, by + 7 * k), 0x001C1C1Cu);            // the plate's dark fill
  EXPECT_EQ(px(bx + 5 * k, by + 10 * k), 0x00FFFFFFu);           // the camera's body
  EXPECT_EQ(px(bx + 10 * k, by + 2 * k), thumb(bx + 10 * k));     // transparent above the plate
}

// The GIF badge drawn onto the list over an animated GIF item: the same icon
// size and inset as the video badge, inside the item by the overlay's inset.
TEST_P(BadgeTest, AnimatedGifItemGetsTheGifBadgeAtTheInset) {
  const ScreenCase &c = GetParam();
  MakeFolder(kFolder, {u"Dance.gif"});
  SetSolidImage(0x00406080);
  HandOver();
  PaintList();
  EXPECT_FALSE(IsWindowVisible(OverlayOver(1)));
  RECT item = ItemOnScreen(1);
  const int k = c.badge / 20, bx = item.right - c.insetX - c.badge, by = item.bottom - c.insetY - c.badge;
  auto px = [](int x, int y) { return cesim::host::ScreenPixel(x, y); };
  EXPECT_EQ(px(bx + 1 * k, by + 12 * k), 0x00FFFFFFu);  // the plate's rim
  EXPECT_EQ(px(bx + 3 * k, by + 9 * k), 0x005C1C80u);   // its fill
  EXPECT_EQ(px(bx + 3 * k, by + 10 * k), 0x00FFFFFFu);  // the G
}

INSTANTIATE_TEST_SUITE_P(
    Screens, BadgeTest,
    ::testing::Values(
        ScreenCase{"QVGA", cesim::host::DisplayProfile::Qvga, cesim::host::Orientation::Portrait, 0, 0, 0, 0, 2, 2, 20},
        ScreenCase{"QVGALandscape", cesim::host::DisplayProfile::Qvga, cesim::host::Orientation::Landscape, 0, 0, 0, 0,
                   2, 2, 20},
        ScreenCase{"VGA", cesim::host::DisplayProfile::Vga, cesim::host::Orientation::Portrait, 0, 0, 0, 0, 4, 4, 40},
        ScreenCase{"VGALandscape", cesim::host::DisplayProfile::Vga, cesim::host::Orientation::Landscape, 0, 0, 0, 0, 4,
                   4, 40},
        ScreenCase{"WVGA", cesim::host::DisplayProfile::Wvga, cesim::host::Orientation::Portrait, 0, 0, 0, 0, 4, 4, 40},
        ScreenCase{"WVGALandscape", cesim::host::DisplayProfile::Wvga, cesim::host::Orientation::Landscape, 0, 0, 0, 0,
                   4, 4, 40},
        // A square VGA screen keeps the small badges.
        ScreenCase{"SquareVGA", {}, {}, 480, 480, 192, 192, 4, 4, 20},
        // 2.5 pixels at 120 dots per inch round to 3; 3.5 at 168 to 4 (down:
        // 3 at 144).
        ScreenCase{"Dpi120", {}, {}, 240, 320, 120, 120, 3, 3, 20},
        ScreenCase{"Dpi168Across144Down", {}, {}, 480, 640, 168, 144, 4, 3, 40},
        ScreenCase{"Dpi144Across168Down", {}, {}, 480, 800, 144, 168, 3, 4, 40}),
    [](const ::testing::TestParamInfo<ScreenCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace thumbs_test
