// The frame procedure through the loaded module in the gallery stand-in: the
// view command with animated and still GIFs, the camera-disable switch around
// command 23008, the camera command in the gallery and in a picker (capture,
// activation of the new picture, cancel), and the picker menus.
#include "FrameDevice.h"

#include <aygshell.h>
#include <cesim/camera.h>
#include <cesim/screen.h>

#include <filesystem>

namespace frame_test {
namespace {

namespace cam = cesim::host::camera;
namespace fs = std::filesystem;

class FrameProcTest : public FrameDevice {};

// ---- the view command --------------------------------------------------------------------

struct ViewCase {
  const char *name;
  WPARAM wParam;
  const char16_t *path;    // LPARAM (null: 0)
  const char16_t *select;  // item selected first (null: none)
  bool playerInstalled;
  bool played;             // the player ran with the file and the command was answered 1
  bool timer;              // passed on and the detail-view search armed
};

void PrintTo(const ViewCase &c, std::ostream *os) { *os << c.name; }

class ViewCommandTest : public FrameDevice, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(ViewCommandTest, AnimatedGifsGoToThePlayerEverythingElseToTheGallery) {
  const ViewCase &c = GetParam();
  if (!c.playerInstalled) RemoveGifPlayer();
  Open();
  if (c.select) Select(IndexOf(c.select));
  std::u16string path = c.path ? std::u16string(c.path) : u"";
  if (path == u"long") path = u"\\" + galvex_test::Repeat(u'a', 299) + u".gif";
  LPARAM lParam = c.path ? reinterpret_cast<LPARAM>(path.c_str()) : 0;

  LRESULT r = SendMessageW(gallery_.frame(), WM_COMMAND, c.wParam, lParam);
  std::vector<std::u16string> runs = GifPlayerRuns();
  std::vector<Seen> commands = Only('F', WM_COMMAND);
  if (c.played) {
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(commands.empty());
    std::u16string file = c.path ? path : Picture(c.select);
    EXPECT_EQ(runs, std::vector<std::u16string>{file});
  } else {
    EXPECT_EQ(r, 0);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].wParam, c.wParam);
    EXPECT_TRUE(runs.empty());
  }
  Wait(100);
  EXPECT_EQ(Only('F', WM_TIMER).size(), c.timer ? 1u : 0u);
}

const ViewCase kViewCases[] = {
    {"AnimatedByPath", 4012, u"\\My Documents\\My Pictures\\Dance.gif", nullptr, true, true, false},
    {"AnimatedSelected", 4012, nullptr, u"Dance.gif", true, true, false},
    {"StillByPath", 4012, u"\\My Documents\\My Pictures\\Logo.gif", nullptr, true, false, true},
    {"PictureSelected", 4012, nullptr, u"Beach.jpg", true, false, true},
    {"NothingSelected", 4012, nullptr, nullptr, true, false, true},
    {"NotificationCodeInTheHighWord", MAKEWPARAM(4012, 1), u"\\My Documents\\My Pictures\\Dance.gif", nullptr, true,
     false, false},
    {"NoPlayer", 4012, u"\\My Documents\\My Pictures\\Dance.gif", nullptr, false, false, true},
    {"PathOf300Characters", 4012, u"long", nullptr, true, false, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, ViewCommandTest, ::testing::ValuesIn(kViewCases),
                         [](const ::testing::TestParamInfo<ViewCase> &i) { return std::string(i.param.name); });

TEST_F(FrameProcTest, TheFirstFrameMessagePublishesViewModeOnce) {
  EnableAutomation();
  Open();
  // The value at load is -1; the first message the frame gets sets it to 0.
  EXPECT_TRUE(TakeStates().empty());
  SendMessageW(gallery_.frame(), WM_NULL, 0, 0);
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 0)}));
  SendMessageW(gallery_.frame(), WM_NULL, 0, 0);
  EXPECT_TRUE(TakeStates().empty());
}

// ---- command 23008 and the camera-disable switch ---------------------------------------------

struct SwitchCase {
  const char *name;
  std::optional<DWORD> before;
  bool cameraSupport;
  std::optional<DWORD> during;  // as the gallery sees it while it handles 23008
  std::optional<DWORD> after;
  std::vector<State> states;
};

void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.name; }

class SlideShowSwitchTest : public FrameDevice, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SlideShowSwitchTest, TheSwitchIsUpWhileTheGalleryHandlesTheCommand) {
  const SwitchCase &c = GetParam();
  if (c.before) {
    SetDword(kOemKey, u"DisableCamera", *c.before);
  } else {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOemKey, 0, 0, &key), ERROR_SUCCESS);
    RegDeleteValueW(key, u"DisableCamera");
    RegCloseKey(key);
  }
  if (!c.cameraSupport) DeleteKey(u"SOFTWARE\\Norva\\Camera\\P1");
  EnableAutomation();
  Open();
  SendMessageW(gallery_.frame(), WM_NULL, 0, 0);
  TakeStates();
  SendMessageW(gallery_.frame(), WM_COMMAND, 23008, 0);
  std::vector<Seen> commands = Only('F', WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, 23008u);
  EXPECT_EQ(commands[0].disableCamera, c.during);
  Pump();
  EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), c.after);
  // The message that lowers the switch is the module's own.
  EXPECT_TRUE(Only('F', kPixCameraDone).empty());
  EXPECT_EQ(TakeStates(), c.states);
}

const SwitchCase kSwitchCases[] = {
    {"Down", 0u, true, 1u, 0u, {Int(u"SetDisableCameraFlag", 1), Int(u"SetDisableCameraFlag", 0)}},
    {"Absent", std::nullopt, true, 1u, 0u, {Int(u"SetDisableCameraFlag", 1), Int(u"SetDisableCameraFlag", 0)}},
    {"AlreadyUp", 1u, true, 1u, 1u, {}},
    {"NoCameraSupport", 0u, false, 0u, 0u, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SlideShowSwitchTest, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase> &i) { return std::string(i.param.name); });

TEST_F(FrameProcTest, Message1124WithoutCameraSupportReachesTheGallery) {
  DeleteKey(u"SOFTWARE\\Norva\\Camera\\P1");
  Open();
  SetDword(kOemKey, u"DisableCamera", 1);
  SendMessageW(gallery_.frame(), kPixCameraDone, 0, 0);
  EXPECT_EQ(Only('F', kPixCameraDone).size(), 1u);
  EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), 1u);
}

// ---- the camera command -----------------------------------------------------------------------

TEST_F(FrameProcTest, CameraCommandInTheGalleryStartsTheCameraApplication) {
  EnableAutomation();
  Open();
  TakeStates();
  EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
  EXPECT_EQ(CameraRuns(), 1);
  EXPECT_TRUE(Only('F', WM_COMMAND).empty());
  EXPECT_TRUE(cam::Requests().empty());
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 0), Int(u"RunCameraAP", 1)}));
}

TEST_F(FrameProcTest, CameraCommandWithoutCameraSupportIsTheGallerys) {
  DeleteKey(u"SOFTWARE\\Norva\\Camera\\P1");
  Open();
  SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0);
  ASSERT_EQ(Only('F', WM_COMMAND).size(), 1u);
  EXPECT_EQ(CameraRuns(), 1);  // the gallery's own start
  EXPECT_TRUE(cam::Requests().empty());
}

class PickerTest : public FrameDevice {
 protected:
  void SetUp() override {
    FrameDevice::SetUp();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"FILEPICKER";
    ASSERT_NE(RegisterClassW(&wc), 0);
    picker_ = CreateWindowExW(0, u"FILEPICKER", u"Select a picture", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(picker_, nullptr);
  }
  void TearDown() override {
    gallery_.Close();
    if (IsWindow(picker_)) DestroyWindow(picker_);
    FrameDevice::TearDown();
  }
  // A folder with `count` pictures copied from the image.
  std::u16string MakeFolder(const std::u16string &folder, int count) {
    std::string rel = Utf8(folder.substr(1));
    for (char &ch : rel)
      if (ch == '\\') ch = '/';
    fs::create_directories(HostPath(rel));
    const char *names[] = {"Beach.jpg", "Lamp.jpg", "Flowers.jpg", "Sunset.jpg"};
    for (int i = 0; i < count; ++i)
      fs::copy_file(HostPath(std::string("My Documents/My Pictures/") + names[i]), HostPath(rel + "/" + names[i]));
    return folder;
  }
  // Closes the gallery and lets the module go, for the next Open.
  void Reopen() {
    gallery_.Close();
    if (host_) {
      host_->SetSite(nullptr);
      host_->ReleaseSiteObject();
      site_->Release();
      site_ = nullptr;
      host_.reset();
    }
  }
  UINT ItemState(int i) { return ListView_GetItemState(gallery_.listView(), i, LVIS_FOCUSED | LVIS_SELECTED); }
  HWND picker_ = nullptr;
};

TEST_F(PickerTest, ACapturedPictureIsActivatedInTheList) {
  EnableAutomation();
  Open(u"", picker_);
  TakeStates();
  int before = gallery_.itemCount();
  EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
  std::vector<cam::Request> req = cam::TakeRequests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].owner, gallery_.frame());
  EXPECT_EQ(req[0].mode, 0u);
  EXPECT_EQ(req[0].stillQuality, DWORD(CAMERACAPTURE_STILLQUALITY_NORMAL));
  EXPECT_EQ(req[0].initialDir, kPictures);
  EXPECT_EQ(req[0].file, Picture(u"IMG_0001.jpg"));
  // The gallery took the new picture into its list; the module activated it
  // through the list view's parent, as a tap would.
  EXPECT_EQ(gallery_.itemCount(), before + 1);
  int index = IndexOf(u"IMG_0001.jpg");
  ASSERT_GT(index, 0);
  std::vector<Seen> notes;
  for (const Seen &s : Only('P', WM_NOTIFY))
    if (s.code == UINT(LVN_ITEMACTIVATE)) notes.push_back(s);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].wParam, 12u);
  EXPECT_EQ(notes[0].idFrom, 12u);
  EXPECT_EQ(notes[0].item, index);
  EXPECT_EQ(notes[0].action.x, -1);
  EXPECT_EQ(notes[0].action.y, -1);
  EXPECT_NE(gallery_.detailView(), nullptr);  // the gallery opened it
  std::vector<std::u16string> lines = Lines();
  EXPECT_TRUE(Has(lines, u"]szFullName = \\My Documents\\My Pictures\\IMG_0001.jpg\n"));
  EXPECT_TRUE(Has(lines, u"]nIndex = " + galvex_test::Dec(index) + u", nItemCount = " +
                             galvex_test::Dec(before + 1) + u", g_hWndListView = 0x"));
  EXPECT_TRUE(Only('F', WM_COMMAND).size() >= 1u);  // the gallery's view command, not 4011
  for (const Seen &s : Only('F', WM_COMMAND)) EXPECT_NE(s.wParam, 4011u);
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 0), Text(u"RunCameraDB", u"Success")}));
}

TEST_F(PickerTest, NothingCapturedLeavesOnlyTheFirstItemMarked) {
  struct Case {
    const char *name;
    int items;
    cam::Outcome outcome;
    bool cleared;
  };
  const Case cases[] = {
      {"cancel, 4 items", 4, cam::Outcome::Cancel, true},
      {"failure, 3 items", 3, cam::Outcome::Fail, true},
      {"cancel, 2 items", 2, cam::Outcome::Cancel, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    Open(MakeFolder(u"\\Storage" + galvex_test::Dec(++n), c.items), picker_);
    ASSERT_EQ(gallery_.itemCount(), c.items);
    Select(c.items - 1);
    SetFocus(picker_);
    cam::QueueOutcome(c.outcome);
    EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
    EXPECT_EQ(ItemState(c.items - 1), c.cleared ? 0u : UINT(LVIS_FOCUSED | LVIS_SELECTED));
    EXPECT_EQ(GetFocus(), gallery_.listView());
    EXPECT_EQ(gallery_.itemCount(), c.items);
    for (const Seen &s : Only('P', WM_NOTIFY)) EXPECT_NE(s.code, UINT(LVN_ITEMACTIVATE));
    EXPECT_FALSE(Has(Lines(), u"]szFullName = "));
  }
}

TEST_F(PickerTest, AFrameTextOf39CharactersIsCutForTheCapture) {
  // The frame's text is the folder; 46 characters are cut to 38, a folder that
  // does not exist: the capture fails and nothing is activated.
  std::u16string folder = MakeFolder(u"\\My Documents\\My Pictures\\Holidays abroad 2026", 3);
  Open(folder, picker_);
  EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
  std::vector<cam::Request> req = cam::TakeRequests();
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].initialDir, folder.substr(0, 38));
  EXPECT_NE(req[0].result, S_OK);
  for (const Seen &s : Only('P', WM_NOTIFY)) EXPECT_NE(s.code, UINT(LVN_ITEMACTIVATE));
}

TEST_F(PickerTest, PickerMenusGetTheCameraItemByTheCameraFolder) {
  struct Case {
    const char *name;
    bool inPicker;
    bool cameraFolder;
    UINT stateBefore;
    UINT stateAfter;
    bool passedOn;
  };
  const Case cases[] = {
      {"picker, camera folder", true, true, MF_GRAYED, MF_ENABLED, false},
      // Only 38 characters of the list's text take part: not the camera folder.
      {"picker, folder of 46 characters", true, false, MF_ENABLED, MF_GRAYED, false},
      {"gallery", false, true, MF_GRAYED, MF_GRAYED, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    Open(c.cameraFolder ? u"" : MakeFolder(u"\\My Documents\\My Pictures\\Holidays abroad 2026", 1),
         c.inPicker ? picker_ : nullptr);
    // The list's paint tells the module which folder it shows.
    InvalidateRect(gallery_.listView(), nullptr, TRUE);
    UpdateWindow(gallery_.listView());
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING | c.stateBefore, 4011, u"Camera");
    AppendMenuW(menu, MF_STRING, 4012, u"View");
    SeenLog().clear();
    EXPECT_EQ(SendMessageW(gallery_.frame(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0), 0);
    EXPECT_EQ(GetMenuState(menu, 4011, MF_BYCOMMAND) & MF_GRAYED, c.stateAfter);
    EXPECT_EQ(GetMenuState(menu, 4012, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(Only('F', WM_INITMENUPOPUP).size(), c.passedOn ? 1u : 0u);
    DestroyMenu(menu);
  }
}

}  // namespace
}  // namespace frame_test

namespace frame_test {
namespace {

// The gallery's own menu (its right soft key) inside a picker, through the
// device's menus: the module sets the camera item before it is shown, and the
// gallery's own set-up does not run for it.
TEST_F(PickerTest, TheGallerysMenuInAPickerShowsTheCameraItemAsTheFolderWants) {
  struct Case {
    const char *name;
    bool cameraFolder;
    bool grayed;
  };
  const Case cases[] = {{"camera folder", true, false}, {"folder of 46 characters", false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    Open(c.cameraFolder ? u"" : MakeFolder(u"\\My Documents\\My Pictures\\Holidays abroad 2026", 1), picker_);
    InvalidateRect(gallery_.listView(), nullptr, TRUE);
    UpdateWindow(gallery_.listView());
    SeenLog().clear();
    RECT rc;
    GetClientRect(gallery_.frame(), &rc);
    POINT pt = {rc.right - 10, rc.bottom - 2};
    ClientToScreen(gallery_.frame(), &pt);
    cesim::host::ChooseMenuItem(0);
    ASSERT_TRUE(cesim::host::Tap(pt.x, pt.y));
    Pump();
    std::vector<cesim::host::MenuItemView> items = cesim::host::LastOpenedMenu();
    bool found = false;
    for (const cesim::host::MenuItemView &it : items)
      if (it.id == 4011) {
        found = true;
        EXPECT_EQ(it.grayed, c.grayed);
      }
    EXPECT_TRUE(found);
    EXPECT_TRUE(Only('F', WM_INITMENUPOPUP).empty());
  }
}

}  // namespace
}  // namespace frame_test
