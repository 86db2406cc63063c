// The gallery stand-in as the module sees it: its windows, its list and the
// records behind the items, activation into the detail view, its commands,
// and its pictures (decoded from the device image's files, and bad files).
#include "GalleryDevice.h"

#include <cesim/host.h>
#include <cesim/programs.h>
#include <cesim/screen.h>

#include <jpeglib.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

#include "Gallery.h"
#include "Picture.h"

namespace gallery_test {
namespace {

namespace fs = std::filesystem;

std::atomic<int> g_cameraStarts{0};

class StandInTest : public GalleryDevice {
 protected:
  void SetUp() override {
    GalleryDevice::SetUp();
    // The device image's pictures.
    fs::copy(fs::path(DEVICE_IMAGE_ROOT) / "My Documents", HostPath("My Documents"), fs::copy_options::recursive);
    g_cameraStarts = 0;
  }
  void TearDown() override {
    gallery_.Close();
    GalleryDevice::TearDown();
  }
  void Open(const std::u16string &folder = u"", bool plugIn = false) {
    pimg::GalleryOptions options;
    options.folder = folder;
    options.loadPlugIn = plugIn;
    ASSERT_TRUE(gallery_.Open(GetModuleHandleW(nullptr), options));
    Pump();
  }
  // The record text at byte offset 26 of item i's lParam.
  std::u16string RecordText(int i) {
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    if (!ListView_GetItem(gallery_.listView(), &it) || it.lParam == 0) return u"<none>";
    return reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(it.lParam) + 26);
  }
  static std::u16string ClassOf(HWND h) {
    WCHAR name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
  }
  void WriteDeviceFile(const std::string &rel, const std::string &bytes) {
    std::ofstream(HostPath(rel), std::ios::binary) << bytes;
  }

  pimg::Gallery gallery_;
};

TEST_F(StandInTest, WindowsAndRecordsAsTheModuleExpectsThem) {
  Open();
  HWND lv = gallery_.listView();
  EXPECT_EQ(ClassOf(lv), u"SysListView32");
  EXPECT_EQ(GetDlgCtrlID(lv), 12);
  EXPECT_EQ(GetParent(GetParent(lv)), gallery_.frame());  // the frame is the grandparent
  EXPECT_EQ(GetParent(gallery_.frame()), nullptr);        // top level
  WCHAR text[64] = {};
  GetWindowTextW(lv, text, 64);
  EXPECT_EQ(std::u16string(text), u"\\My Documents\\My Pictures");

  // The camera item, then the folder's pictures and videos by name.
  const int count = ListView_GetItemCount(lv);
  ASSERT_GE(count, 13);
  EXPECT_EQ(RecordText(0), u"81B-1DFC-4bd0-A72A-A9B3CCCDA653}");
  EXPECT_EQ(RecordText(1), u"\\My Documents\\My Pictures\\Beach.jpg");
  EXPECT_EQ(RecordText(3), u"\\My Documents\\My Pictures\\Clip01.avi");
  int sunset = -1;
  for (int i = 4; i < count; ++i)
    if (RecordText(i) == u"\\My Documents\\My Pictures\\Sunset.jpg") sunset = i;
  EXPECT_GT(sunset, 3);
  // Names beyond ASCII are items as any other.
  std::set<std::u16string> records;
  for (int i = 1; i < count; ++i) records.insert(RecordText(i));
  for (const char16_t *name : {u"\u00C9t\u00E9.jpg", u"\u5199\u771F.jpg"})
    EXPECT_EQ(records.count(u"\\My Documents\\My Pictures\\" + std::u16string(name)), 1u);
  static_assert(sizeof(pimg::GalleryItemRecord) >= 30 + 2 * MAX_PATH, "room for the alternative path");

  // Another folder: the camera item first there too, the list named after
  // that folder by its path.
  gallery_.Close();
  fs::create_directories(HostPath("Storage"));
  fs::copy_file(HostPath("My Documents/My Pictures/City.png"), HostPath("Storage/Town.png"));
  WriteDeviceFile("Storage/notes.txt", "not a picture");
  Open(u"\\Storage\\");
  ASSERT_EQ(ListView_GetItemCount(gallery_.listView()), 2);
  EXPECT_EQ(RecordText(0), u"81B-1DFC-4bd0-A72A-A9B3CCCDA653}");
  EXPECT_EQ(RecordText(1), u"\\Storage\\Town.png");
  GetWindowTextW(gallery_.listView(), text, 64);
  EXPECT_EQ(std::u16string(text), u"\\Storage");
}

TEST_F(StandInTest, ActivationAndCommandsOpenTheDetailView) {
  Open();
  HWND lv = gallery_.listView();
  // LVN_ITEMACTIVATE with identifier 12 to the list view's parent, as the
  // module sends it after a capture.
  NMLISTVIEW nm = {};
  nm.hdr.hwndFrom = lv;
  nm.hdr.idFrom = 12;
  nm.hdr.code = LVN_ITEMACTIVATE;
  nm.iItem = 2;
  nm.ptAction = {-1, -1};
  SendMessageW(GetParent(lv), WM_NOTIFY, 12, reinterpret_cast<LPARAM>(&nm));
  Pump();
  HWND detail = gallery_.detailView();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(ClassOf(detail), u"dialog");
  EXPECT_EQ(GetParent(detail), gallery_.frame());  // top level, owned by the frame
  EXPECT_EQ(GetWindow(detail, GW_CHILD), nullptr);
  DWORD pid = 0;
  GetWindowThreadProcessId(detail, &pid);
  EXPECT_EQ(pid, process_);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 2);
  WCHAR text[64] = {};
  GetWindowTextW(detail, text, 64);
  EXPECT_EQ(std::u16string(text), u"City.png");
  // The detail view's own commands: next item, back.
  SendMessageW(detail, WM_COMMAND, 40042, 0);
  GetWindowTextW(detail, text, 64);
  EXPECT_EQ(std::u16string(text), u"Clip01.avi");
  SendMessageW(detail, WM_COMMAND, IDOK, 0);
  EXPECT_FALSE(IsWindow(detail));
  EXPECT_EQ(gallery_.detailView(), nullptr);

  // Command 4012 with a path in LPARAM.
  std::u16string path = u"\\my documents\\my pictures\\SUNSET.JPG";
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, reinterpret_cast<LPARAM>(path.c_str()));
  ASSERT_NE(gallery_.detailView(), nullptr);
  GetWindowTextW(gallery_.detailView(), text, 64);
  EXPECT_EQ(std::u16string(text), u"Sunset.jpg");
  // A command with a notification code in the high word is not the command.
  HWND open = gallery_.detailView();
  SendMessageW(gallery_.frame(), WM_COMMAND, MAKEWPARAM(4012, 1), 0);
  EXPECT_EQ(gallery_.detailView(), open);
  TakePort();
  // Nothing to view: the camera item, or no selection.
  SendMessageW(open, WM_COMMAND, IDOK, 0);
  ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, 0);
  EXPECT_EQ(gallery_.detailView(), nullptr);
}

TEST_F(StandInTest, AHostsDialogClassIsNotTakenForTheDetailView) {
  // A picker host whose process has its own "Dialog" class.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = u"Dialog";
  ASSERT_NE(RegisterClassW(&wc), 0);
  Open();
  TakePort();
  ListView_SetItemState(gallery_.listView(), 1, LVIS_SELECTED, LVIS_SELECTED);
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, 0);
  EXPECT_EQ(gallery_.detailView(), nullptr);
  std::vector<std::u16string> port = TakePort();
  ASSERT_EQ(port.size(), 1u);
  EXPECT_EQ(port[0], u"pimg: the detail view's class \"dialog\" is another window's in this process\r\n");
}

TEST_F(StandInTest, TheCameraItemAndCommandStartTheCamera) {
  WriteProgram(u"\\Windows\\Camera.exe", std::nullopt);
  cesim::host::RegisterProgram(u"\\Windows\\Camera.exe", [](HINSTANCE, LPWSTR, int) {
    ++g_cameraStarts;
    cesim::host::ProgramReady();
    return 0;
  });
  Open();
  NMLISTVIEW nm = {};
  nm.hdr.hwndFrom = gallery_.listView();
  nm.hdr.idFrom = 12;
  nm.hdr.code = LVN_ITEMACTIVATE;
  nm.iItem = 0;  // the camera item: the gallery's camera command
  SendMessageW(gallery_.pane(), WM_NOTIFY, 12, reinterpret_cast<LPARAM>(&nm));
  SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0);
  cesim::host::StopPrograms(2000);
  EXPECT_EQ(g_cameraStarts.load(), 2);
  EXPECT_EQ(gallery_.detailView(), nullptr);
}

// The soft keys pressed where the device's menu bar, the scenario player and
// the live window press them (SoftKeyPoint), on every display: the frame's
// right key opens its menu (View chosen: the selected picture), the detail
// view's right key goes back, the frame's left key starts the camera.
TEST_F(StandInTest, TheSoftKeyPointWorksEachKeyOnEveryDisplay) {
  using cesim::host::DisplayProfile;
  using cesim::host::Orientation;
  WriteProgram(u"\\Windows\\Camera.exe", std::nullopt);
  cesim::host::RegisterProgram(u"\\Windows\\Camera.exe", [](HINSTANCE, LPWSTR, int) {
    ++g_cameraStarts;
    cesim::host::ProgramReady();
    return 0;
  });
  auto press = [this](HWND window, bool right) {
    RECT rc;
    GetClientRect(window, &rc);
    POINT pt = pimg::SoftKeyPoint(rc, right);
    ClientToScreen(window, &pt);
    EXPECT_TRUE(cesim::host::Tap(pt.x, pt.y));
    Pump();
  };
  int starts = 0;
  for (DisplayProfile profile : {DisplayProfile::Qvga, DisplayProfile::Vga, DisplayProfile::Wvga})
    for (Orientation orientation : {Orientation::Portrait, Orientation::Landscape}) {
      cesim::host::SetDisplay(profile, orientation);
      Open();
      const int display = int(profile) * 2 + int(orientation);
      ListView_SetItemState(gallery_.listView(), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      cesim::host::ChooseMenuItem(4012);
      press(gallery_.frame(), true);
      HWND detail = gallery_.detailView();
      ASSERT_NE(detail, nullptr) << display;
      press(detail, true);
      EXPECT_FALSE(IsWindow(detail)) << display;
      press(gallery_.frame(), false);
      cesim::host::StopPrograms(2000);
      EXPECT_EQ(g_cameraStarts.load(), ++starts) << display;
      gallery_.Close();
      Pump();
    }
  cesim::host::SetDisplay(DisplayProfile::Qvga);
}

TEST_F(StandInTest, ClosingLetsTheModuleGo) {
  Open(u"", true);
  EXPECT_TRUE(gallery_.plugInLoaded());
  HWND lv = gallery_.listView();
  EXPECT_NE(GetWindowLongPtrW(lv, GWLP_WNDPROC), 0);
  gallery_.Close();
  EXPECT_FALSE(IsWindow(lv));
  std::vector<std::u16string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), Line(u"DLL_PROCESS_DETACH"));
  for (const std::u16string &l : lines) EXPECT_EQ(l.find(u"No Hook Match"), std::u16string::npos) << Utf8(l);
}

TEST_F(StandInTest, PicturesFromFilesAndBadFiles) {
  struct Case {
    const char *file;
    int width, height;  // 0: not a picture
  } cases[] = {
      {"My Documents/My Pictures/Beach.jpg", 320, 240}, {"My Documents/My Pictures/Sunset.jpg", 240, 320},
      {"My Documents/My Pictures/City.png", 320, 240},  {"My Documents/My Pictures/Dance.gif", 160, 120},
      {"My Documents/My Pictures/Clip01.avi", 0, 0},
      {"bad/truncated.jpg", 320, 240},  // shows what it has, as viewers do
      {"bad/garbage.png", 0, 0},                         {"bad/huge.gif", 0, 0},
      {"bad/empty.jpg", 0, 0},                           {"bad/missing.jpg", 0, 0},
  };
  fs::create_directories(HostPath("bad"));
  std::ifstream in(HostPath("My Documents/My Pictures/Beach.jpg"), std::ios::binary);
  std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  WriteDeviceFile("bad/truncated.jpg", jpeg.substr(0, jpeg.size() / 3));
  WriteDeviceFile("bad/garbage.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x7f'));
  // A GIF whose screen claims 65535 x 65535 pixels.
  WriteDeviceFile("bad/huge.gif", std::string("GIF89a\xff\xff\xff\xff\x00\x00\x00;", 14));
  WriteDeviceFile("bad/empty.jpg", "");
  for (const Case &c : cases) {
    std::string rel = c.file;
    std::u16string path = u"\\";
    for (char ch : rel) path += ch == '/' ? u'\\' : char16_t(ch);
    pimg::Picture p = pimg::LoadPicture(path);
    EXPECT_EQ(p.width, c.width) << c.file;
    EXPECT_EQ(p.height, c.height) << c.file;
    EXPECT_EQ(p.pixels.size(), size_t(c.width) * c.height) << c.file;
  }
  // Fitting keeps the aspect and centres on the background.
  pimg::Picture wide = pimg::LoadPicture(u"\\My Documents\\My Pictures\\Beach.jpg");
  pimg::Picture fit = pimg::FitPicture(wide, 60, 60, 0x123456);
  ASSERT_EQ(fit.pixels.size(), 3600u);
  EXPECT_EQ(fit.pixels[0], 0x123456u);             // above the 60 x 45 picture
  EXPECT_NE(fit.pixels[30 * 60 + 30], 0x123456u);  // inside it
  EXPECT_EQ(pimg::KindOfFile(u"a.JPG"), pimg::FileKind::Picture);
  EXPECT_EQ(pimg::KindOfFile(u"\\x.y\\clip.3gp"), pimg::FileKind::Video);
  EXPECT_EQ(pimg::KindOfFile(u"\\x.gif\\readme"), pimg::FileKind::None);
  // The videos a phone shoots and receives are listed, whether or not the
  // module makes thumbnails of them.
  for (const char16_t *clip : {u"a.3gp", u"a.3G2", u"a.mp4", u"a.M4V", u"a.m4v", u"a.wmv", u"a.asf", u"a.AVI"})
    EXPECT_EQ(pimg::KindOfFile(clip), pimg::FileKind::Video) << std::string(clip, clip + 5);
}

// The path of the item the list has selected (and focused), "" for none.
std::u16string SelectedPath(HWND lv, bool focused = false) {
  int i = ListView_GetNextItem(lv, -1, focused ? LVNI_FOCUSED : LVNI_SELECTED);
  LVITEMW it = {};
  it.mask = LVIF_PARAM;
  it.iItem = i;
  if (i < 0 || !ListView_GetItem(lv, &it) || it.lParam == 0) return u"";
  return reinterpret_cast<const char16_t *>(reinterpret_cast<const BYTE *>(it.lParam) + 26);
}

TEST_F(StandInTest, TheListFollowsTheFolderKeepingTheSelection) {
  Open();
  HWND lv = gallery_.listView();
  const int before = ListView_GetItemCount(lv);
  ListView_SetItemState(lv, 2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  const std::u16string city = u"\\My Documents\\My Pictures\\City.png";
  ASSERT_EQ(SelectedPath(lv), city);
  // The host adds a picture that sorts before the selected one while the
  // device runs: it shows at the folder timer's next tick.
  fs::copy_file(HostPath("My Documents/My Pictures/Beach.jpg"), HostPath("My Documents/My Pictures/Added.jpg"));
  for (int i = 0; i < 20 && ListView_GetItemCount(lv) == before; ++i) {
    cesim::host::AdvanceClock(100);
    Pump();
  }
  ASSERT_EQ(ListView_GetItemCount(lv), before + 1);
  EXPECT_EQ(RecordText(1), u"\\My Documents\\My Pictures\\Added.jpg");
  EXPECT_EQ(SelectedPath(lv), city);
  EXPECT_EQ(SelectedPath(lv, true), city);
  // And removes it again.
  fs::remove(HostPath("My Documents/My Pictures/Added.jpg"));
  for (int i = 0; i < 20 && ListView_GetItemCount(lv) != before; ++i) {
    cesim::host::AdvanceClock(100);
    Pump();
  }
  EXPECT_EQ(ListView_GetItemCount(lv), before);
  EXPECT_EQ(SelectedPath(lv), city);
}

TEST_F(StandInTest, BackFromTheDetailViewTheGridShowsTheLastPictureSelected) {
  Open();
  HWND lv = gallery_.listView();
  std::u16string path = u"\\My Documents\\My Pictures\\City.png";
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, reinterpret_cast<LPARAM>(path.c_str()));
  HWND detail = gallery_.detailView();
  ASSERT_NE(detail, nullptr);
  SendMessageW(detail, WM_COMMAND, 40042, 0);  // next: Clip01.avi
  SendMessageW(detail, WM_COMMAND, 40042, 0);  // Clip02.avi
  SendMessageW(detail, WM_COMMAND, 40043, 0);  // previous: Clip01.avi
  // A file that comes in before the shown one while the view is open: the
  // view goes on from its own picture.
  fs::copy_file(HostPath("My Documents/My Pictures/Beach.jpg"), HostPath("My Documents/My Pictures/Added.jpg"));
  for (int i = 0; i < 20 && ListView_GetItemCount(lv) == 23; ++i) {
    cesim::host::AdvanceClock(100);
    Pump();
  }
  ASSERT_EQ(ListView_GetItemCount(lv), 24);
  SendMessageW(detail, WM_COMMAND, 40042, 0);  // next: Clip02.avi
  SendMessageW(detail, WM_COMMAND, 40043, 0);  // previous: Clip01.avi
  WCHAR text[64] = {};
  GetWindowTextW(detail, text, 64);
  EXPECT_EQ(std::u16string(text), u"Clip01.avi");
  SendMessageW(detail, WM_COMMAND, IDOK, 0);
  Pump();
  EXPECT_EQ(SelectedPath(lv), u"\\My Documents\\My Pictures\\Clip01.avi");
  EXPECT_EQ(SelectedPath(lv, true), u"\\My Documents\\My Pictures\\Clip01.avi");
}

// A grey JPEG of w x h with a white top half, written to a host file.
void WriteJpeg(const fs::path &file, int w, int h) {
  FILE *f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 50, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> white(size_t(w) * 3, 255), grey(size_t(w) * 3, 96);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = int(c.next_scanline) < h / 2 ? white.data() : grey.data();
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// A photograph of the largest size the gallery takes (8192 x 8192) is decoded
// for a thumbnail at an eighth of its size (a megapixel instead of 67), for
// the detail view at what the screen needs, and whole only when asked for.
TEST_F(StandInTest, LargePicturesAreDecodedAtTheSizeTheyAreShown) {
  fs::create_directories(HostPath("big"));
  WriteJpeg(HostPath("big/large.jpg"), 8192, 8192);
  struct Case {
    int boxW, boxH;
    int width;  // of the decoded picture
  } cases[] = {{96, 96, 1024}, {240, 268, 1024}, {1100, 1100, 2048}, {4096, 4096, 4096}, {0, 0, 8192}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.boxW);
    pimg::Picture p = pimg::LoadPicture(u"\\big\\large.jpg", c.boxW, c.boxH);
    ASSERT_EQ(c.width, p.width);
    ASSERT_EQ(c.width, p.height);
    EXPECT_EQ(0xFFFFFFu, p.pixels[size_t(p.width) * (p.height / 4)] | 0x010101u);
    if (c.boxW > 0) {  // what the gallery shows is the same as from a whole decode
      pimg::Picture fit = pimg::FitPicture(p, c.boxW, c.boxH, 0);
      EXPECT_EQ(c.boxW, fit.width);
    }
  }
  // A picture wider than high: the reduction leaves it as wide as the box.
  WriteJpeg(HostPath("big/wide.jpg"), 4000, 1000);
  pimg::Picture wide = pimg::LoadPicture(u"\\big\\wide.jpg", 96, 96);
  EXPECT_EQ(500, wide.width);
  EXPECT_EQ(125, wide.height);
}

}  // namespace
}  // namespace gallery_test
