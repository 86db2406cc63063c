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
  EXPECT_TRUE(WithoutOverlayStates(TakeStates()).empty());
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
  EXPECT_EQ(WithoutOverlayStates(TakeStates()), c.states);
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
  // The focus given to the new item scrolled the list to it, and that scroll
  // was painted at once: the module tested the GIF it badges there.
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 0), Text(u"RunCameraDB", u"Success"),
                                              Text(u"IsAnimatedGifFile", Picture(u"Dance.gif"))}));
}

TEST_F(PickerTest, NothingCapturedLeavesOnlyTheFirstItemMarked) {
  struct Case {
    const char *name;
    int items;
    cam::Outcome outcome;
    int marked;    // the item focused and selected before the command
    bool cleared;  // its marks are gone afterwards
  };
  const Case cases[] = {
      {"cancel, 4 items, the last marked", 4, cam::Outcome::Cancel, 3, true},
      {"failure, 3 items, the last marked", 3, cam::Outcome::Fail, 2, true},
      {"cancel, 2 items", 2, cam::Outcome::Cancel, 1, false},
      // Item 0 keeps its state while the others are cleared.
      {"cancel, 4 items, the first marked", 4, cam::Outcome::Cancel, 0, false},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    // The camera item comes first in every folder of the gallery.
    Open(MakeFolder(u"\\Storage" + galvex_test::Dec(++n), c.items - 1), picker_);
    ASSERT_EQ(gallery_.itemCount(), c.items);
    Select(c.marked);
    SetFocus(picker_);
    cam::QueueOutcome(c.outcome);
    EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
    EXPECT_EQ(ItemState(c.marked), c.cleared ? 0u : UINT(LVIS_FOCUSED | LVIS_SELECTED));
    for (int i = 1; i < c.items; ++i)
      if (c.items >= 3) {
        EXPECT_EQ(ItemState(i), 0u) << i;
      }
    EXPECT_EQ(GetFocus(), gallery_.listView());
    EXPECT_EQ(gallery_.itemCount(), c.items);
    for (const Seen &s : Only('P', WM_NOTIFY)) EXPECT_NE(s.code, UINT(LVN_ITEMACTIVATE));
    EXPECT_FALSE(Has(Lines(), u"]szFullName = "));
  }
}

TEST_F(PickerTest, ACapturedPictureThatTheListDoesNotHoldActivatesNothing) {
  // The frame's text (the folder) is cut to 38 characters for the capture: the
  // picture lands in that other folder, which the list does not show.
  std::u16string folder = MakeFolder(u"\\My Documents\\My Pictures\\Holidays abroad 2026", 3);
  MakeFolder(folder.substr(0, 38), 0);
  Open(folder, picker_);
  EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
  std::vector<cam::Request> req = cam::TakeRequests();
  ASSERT_EQ(req.size(), 1u);
  ASSERT_EQ(req[0].result, S_OK);
  EXPECT_EQ(req[0].file, folder.substr(0, 38) + u"\\IMG_0001.jpg");
  // Not found: the index is the item count (the camera item and the three
  // pictures), and nothing is activated.
  EXPECT_TRUE(Has(Lines(), u"]nIndex = 4, nItemCount = 4, g_hWndListView = 0x"));
  for (const Seen &s : Only('P', WM_NOTIFY)) EXPECT_NE(s.code, UINT(LVN_ITEMACTIVATE));
  EXPECT_TRUE(Only('F', WM_COMMAND).empty());
  EXPECT_EQ(gallery_.detailView(), nullptr);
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
    const char16_t *folder;  // null: the camera folder
    UINT stateBefore;
    UINT stateAfter;
    bool passedOn;
  };
  const Case cases[] = {
      {"picker, camera folder", true, nullptr, MF_GRAYED, MF_ENABLED, false},
      // Only 38 characters of the list's text take part.
      {"picker, folder of 38 characters", true, u"\\My Documents\\My Pictures\\Holiday 2026", MF_GRAYED,
       MF_ENABLED, false},
      {"picker, folder of 39 characters", true, u"\\My Documents\\My Pictures\\Holidays 2026", MF_ENABLED,
       MF_GRAYED, false},
      {"picker, folder of 46 characters", true, u"\\My Documents\\My Pictures\\Holidays abroad 2026",
       MF_ENABLED, MF_GRAYED, false},
      {"gallery", false, nullptr, MF_GRAYED, MF_GRAYED, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    Open(c.folder ? MakeFolder(c.folder, 1) : u"", c.inPicker ? picker_ : nullptr);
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

namespace frame_test {
namespace {

// ---- the camera driver probe -------------------------------------------------------------------

struct ProbeCase {
  const char *name;
  std::optional<DWORD> sensorType;  // REG_DWORD "SensorType" (none: absent)
  DWORD sensorTypeKind;             // its type, when present
  size_t sensorTypeSize;            // its size in bytes, when present
  bool cameraKey;                   // "\SOFTWARE\Norva\Camera\P1"
  bool support;
};

void PrintTo(const ProbeCase &c, std::ostream *os) { *os << c.name; }

class CameraProbeTest : public FrameDevice, public ::testing::WithParamInterface<ProbeCase> {};

// Camera support shows in command 23008: the switch goes up only with it.
TEST_P(CameraProbeTest, SensorTypeAndTheMakersKeyDecideCameraSupport) {
  const ProbeCase &c = GetParam();
  if (c.sensorType) {
    std::vector<uint8_t> bytes(c.sensorTypeSize, 0);
    for (size_t i = 0; i < 4 && i < bytes.size(); ++i) bytes[i] = uint8_t(*c.sensorType >> (8 * i));
    SetRaw(u"Drivers\\BuiltIn\\Camera", u"SensorType", c.sensorTypeKind, bytes);
  } else {
    CreateKey(u"Drivers\\BuiltIn\\Camera");
  }
  if (!c.cameraKey) DeleteKey(u"SOFTWARE\\Norva\\Camera\\P1");
  Open();
  SendMessageW(gallery_.frame(), WM_COMMAND, 23008, 0);
  std::vector<Seen> commands = Only('F', WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].disableCamera, std::optional<DWORD>(c.support ? 1u : 0u));
  Pump();
  EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), std::optional<DWORD>(0u));
}

const ProbeCase kProbeCases[] = {
    {"SensorType0", 0u, REG_DWORD, 4, true, false},
    {"SensorType1", 1u, REG_DWORD, 4, true, true},
    {"SensorTypeAbsent", std::nullopt, 0, 0, true, true},
    {"SensorType0WithoutCameraKey", 0u, REG_DWORD, 4, false, false},
    {"SensorType1WithoutCameraKey", 1u, REG_DWORD, 4, false, false},
    {"SensorTypeAbsentWithoutCameraKey", std::nullopt, 0, 0, false, false},
    // The value's type is not examined, its size is: 4 bytes are read.
    {"SensorType0AsBinary", 0u, REG_BINARY, 4, true, false},
    {"SensorType0OfEightBytes", 0u, REG_BINARY, 8, true, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, CameraProbeTest, ::testing::ValuesIn(kProbeCases),
                         [](const ::testing::TestParamInfo<ProbeCase> &i) { return std::string(i.param.name); });

// ---- the camera command when the camera application cannot start ----------------------------------

TEST_F(FrameProcTest, CameraCommandIsAnsweredZeroWhenTheCameraCannotStart) {
  std::filesystem::remove(HostPath("Windows/Camera.exe"));
  EnableAutomation();
  Open();
  TakeStates();
  EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4011, 0), 0);
  EXPECT_TRUE(Only('F', WM_COMMAND).empty());  // consumed all the same
  EXPECT_EQ(CameraRuns(), 0);
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 0), Int(u"RunCameraAP", 0)}));
}

// ---- the view command inside another program's picker ---------------------------------------------

TEST_F(FrameProcTest, AnAnimatedGifInAnotherProgramsPickerGoesToTheGallery) {
  // The contacts program shows the gallery's list in its own picker.
  DWORD contacts = StartProgram(u"\\windows\\poutlook.exe");
  ASSERT_NE(contacts, 0u);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"FILEPICKER";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND picker = CreateWindowExW(0, u"FILEPICKER", u"Select a picture", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(picker, nullptr);
  Open(u"", picker);
  std::u16string path = Picture(u"Dance.gif");
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, reinterpret_cast<LPARAM>(path.c_str()));
  EXPECT_TRUE(GifPlayerRuns().empty());
  std::vector<Seen> commands = Only('F', WM_COMMAND);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].wParam, 4012u);
  // Not the gallery program: no search for its detail view either.
  Wait(300);
  EXPECT_TRUE(Only('F', WM_TIMER).empty());
  gallery_.Close();
  DestroyWindow(picker);
}

// ---- WM_COPYDATA -------------------------------------------------------------------------------------

LRESULT CALLBACK RecordingDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    SeenLog().push_back(Seen{'X', msg, wParam, std::nullopt});
    if (wParam == 0xABCD0001) DestroyWindow(hwnd);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class CopyDataTest : public FrameDevice {
 protected:
  void SetUp() override {
    FrameDevice::SetUp();
    // The gallery's own dialogs (its detail view's class is "dialog", which
    // this class takes: letter case does not tell classes apart).
    WNDCLASSW wc = {};
    wc.lpfnWndProc = RecordingDialogProc;
    wc.lpszClassName = u"Dialog";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  HWND Dialog() {
    HWND d = CreateWindowExW(0, u"Dialog", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(d, nullptr);
    return d;
  }
  // What happened, in order: 'X' a dialog's command, 'F' the gallery's frame.
  std::string Order() const {
    std::string out;
    for (const Seen &s : SeenLog())
      if (s.who == 'X' || (s.who == 'F' && s.msg == WM_COPYDATA)) out += s.who;
    return out;
  }
};

TEST_F(CopyDataTest, TheDialogsCloseBeforeTheGalleryGetsTheMessageOnce) {
  Open();
  HWND a = Dialog(), b = Dialog();
  COPYDATASTRUCT cds = {7, 3, const_cast<char *>("abc")};
  SendMessageW(gallery_.frame(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  EXPECT_EQ(Order(), "XXF");
  for (const Seen &s : SeenLog())
    if (s.who == 'X') {
      EXPECT_EQ(s.wParam, WPARAM(0xABCD0001));
    }
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  // No dialog open: the gallery still gets it, once.
  SeenLog().clear();
  SendMessageW(gallery_.frame(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  EXPECT_EQ(Order(), "F");
}

TEST_F(CopyDataTest, DismissalNeedsNoMemory) {
  Open();
  HWND d = Dialog();
  COPYDATASTRUCT cds = {7, 3, const_cast<char *>("abc")};
  cesim::host::FailAllocations(0, 1000000);
  SendMessageW(gallery_.frame(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
  cesim::host::FailAllocations(0, 0);
  EXPECT_EQ(Order(), "XF");
  EXPECT_FALSE(IsWindow(d));
}

}  // namespace
}  // namespace frame_test
