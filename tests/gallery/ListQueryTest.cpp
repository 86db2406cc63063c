// The module's list queries and window predicates against a real list view
// with the gallery's item records, through ListQueryProbe.dll (built from the
// module's own sources).
#include "GalleryDevice.h"

#include <cesim/screen.h>

namespace gallery_test {
namespace {

using GetItemPathFn = int (*)(HWND, int, LPWSTR);
using FindFn = int (*)(HWND, LPCWSTR);
using HwndFn = int (*)(HWND);
using PtFn = int (*)(HWND, LPARAM);
using FolderFn = void (*)(LPWSTR, LPCWSTR, int, int);
using FileNameFn = void (*)(LPWSTR, LPCWSTR, int);
using TextFn = int (*)(LPCWSTR);
using IntFn = int (*)(int);

// Calls the probe DLL's exports through function pointers, with the live list view of the base
// fixture as their argument. The queries log to the port as they run, so a test that compares log
// lines has to consume the earlier ones first, with Lines() or TakePort().
class ListQueryTest : public GalleryDevice {
 protected:
  // The final TakePort() drops what the setup and the loading of the DLL logged, so the first
  // Lines() of a test holds its own calls.
  void SetUp() override {
    GalleryDevice::SetUp();
    probe_ = LoadLibraryW(u"\\Windows\\ListQueryProbe.dll");
    // A failed load ends SetUp here and skips the test body, but TearDown still runs; that is why
    // it checks probe_ for null.
    ASSERT_NE(probe_, nullptr);
    getItemPath = Fn<GetItemPathFn>(u"ProbeGetItemPath");
    find = Fn<FindFn>(u"ProbeFindItemIndexbyPath");
    selected = Fn<HwndFn>(u"ProbeGetSelectedItemIndex");
    isCameraFolder = Fn<HwndFn>(u"ProbeIsCameraFolder");
    isPtInCameraItem = Fn<PtFn>(u"ProbeIsPtInCameraItem");
    getPathFolder = Fn<FolderFn>(u"ProbeGetPathFolder");
    getPathFileName = Fn<FileNameFn>(u"ProbeGetPathFileName");
    isFileExist = Fn<TextFn>(u"ProbeIsFileExist");
    screenCaps = Fn<IntFn>(u"ProbeGetScreenDeviceCaps");
    cameraFlag = Fn<IntFn>(u"ProbeCameraFolderFlag");
    isPimgProcess = Fn<HwndFn>(u"ProbeIsPimgProcess");
    isFilePicker = Fn<HwndFn>(u"ProbeIsFilePickerWindow");
    TakePort();
  }
  void TearDown() override {
    // The windows go while the DLL is still loaded and the records in raw_ still exist. IsWindow
    // is needed because a test may have destroyed the frame itself, as CameraFolderTest does after
    // each case.
    if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
    if (probe_) FreeLibrary(probe_);
    GalleryDevice::TearDown();
  }
  template <typename F>
  F Fn(const char16_t *name) {
    // The step through a plain void function pointer avoids the compiler's warning about casting
    // between unrelated function types. A missing export fails the test without stopping SetUp, so
    // further missing names are reported too.
    F f = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddressW(probe_, name)));
    EXPECT_NE(f, nullptr) << Utf8(name);
    return f;
  }
  // An item whose record is raw bytes (for texts the gallery's records never hold).
  int AddRawItem(const std::vector<char16_t> &words) {
    // The item keeps a bare pointer into this buffer. Growth of raw_ moves the inner vectors but
    // leaves their buffers in place, so earlier items stay valid; changing the size of an inner
    // vector would break them.
    raw_.emplace_back(words);
    LVITEMW it = {};
    it.mask = LVIF_PARAM;
    it.iItem = ListView_GetItemCount(list_);
    it.lParam = reinterpret_cast<LPARAM>(raw_.back().data());
    return ListView_InsertItem(list_, &it);
  }
  std::u16string Folder() const { return kCameraFolder; }

  HMODULE probe_ = nullptr;
  std::vector<std::vector<char16_t>> raw_;
  GetItemPathFn getItemPath = nullptr;
  FindFn find = nullptr;
  HwndFn selected = nullptr, isCameraFolder = nullptr, isPimgProcess = nullptr, isFilePicker = nullptr;
  PtFn isPtInCameraItem = nullptr;
  FolderFn getPathFolder = nullptr;
  FileNameFn getPathFileName = nullptr;
  TextFn isFileExist = nullptr;
  IntFn screenCaps = nullptr, cameraFlag = nullptr;
};

// A record as raw UTF-16 words: 13 words (26 bytes) of header, then `text`.
std::vector<char16_t> RawRecord(const std::u16string &text, size_t words = 600) {
  // Zero filling supplies the terminator: with 600 words, a text of up to 586 characters leaves at
  // least the last word 0.
  std::vector<char16_t> r(words, 0);
  // The header words are not zero, so a read that starts too early brings them into the result
  // instead of looking like an empty text.
  for (size_t i = 0; i < 13; ++i) r[i] = 0x4747;
  for (size_t i = 0; i < text.size() && 13 + i < words; ++i) r[13 + i] = text[i];
  return r;
}

// Offset 26 is word 13 of the record and offset 30 is word 15, which is text[2]. So "abc", with 3
// characters, yields "c", while "ab" finds its own terminator there and yields an empty path.
TEST_F(ListQueryTest, GetItemPathReadsOffset26OrTheAlternative) {
  MakeGallery();
  const struct {
    std::u16string text;  // at offset 26
    std::u16string expected;
  } cases[] = {
      {u"\\My Documents\\My Pictures\\a.jpg", u"\\My Documents\\My Pictures\\a.jpg"},
      {u"abcd", u"abcd"},
      // Shorter than 4 characters: the text from offset 30 (two words on).
      {std::u16string(u"~\0\\Storage\\b.jpg", 16), u"\\Storage\\b.jpg"},
      {u"abc", u"c"},
      {u"ab", u""},
      {u"", u""},
  };
  for (const auto &c : cases) AddRawItem(RawRecord(c.text));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The '#' filling shows a missing terminator, since the compared string would then run on into
    // it.
    std::vector<WCHAR> out(MAX_PATH, u'#');
    ASSERT_EQ(getItemPath(list_, int(i), out.data()), 1) << i;
    EXPECT_EQ(std::u16string(out.data()), cases[i].expected) << i;
    EXPECT_EQ(Lines(), std::vector<std::u16string>{Line(u"GetItemPath lpszFullPath = " + cases[i].expected)});
  }
  // A path of 259 characters and more is cut to 259 and terminated.
  std::u16string longPath = u"\\" + std::u16string(400, u'x');
  // 401 characters go in; 259 and the terminator fill the MAX_PATH buffer of 260 exactly.
  AddRawItem(RawRecord(longPath));
  std::vector<WCHAR> out(MAX_PATH, u'#');
  ASSERT_EQ(getItemPath(list_, int(std::size(cases)), out.data()), 1);
  EXPECT_EQ(std::u16string(out.data()), longPath.substr(0, 259));
  // No record, no item: nothing copied, nothing logged.
  AddItem(u"", false, false);
  std::vector<WCHAR> untouched(MAX_PATH, u'#');
  EXPECT_EQ(getItemPath(list_, ListView_GetItemCount(list_) - 1, untouched.data()), 0);
  EXPECT_EQ(getItemPath(list_, 999, untouched.data()), 0);
  EXPECT_EQ(getItemPath(reinterpret_cast<HWND>(0x4444), 0, untouched.data()), 0);
  EXPECT_EQ(untouched[0], u'#');
  Lines();
}

// A search logs the item count, then for each item it visits a GetItemPath line, if there is a
// record, and a comparison line. Here that is 1 + 2 + 2 + 1 + 2 = 8 lines, and item 2, without a
// record, is why its comparison directly follows that of item 1.
TEST_F(ListQueryTest, FindItemIndexbyPath) {
  MakeGallery();
  AddCameraItem();
  AddItem(Folder() + u"\\a.jpg");
  AddItem(u"", false, false);
  AddItem(Folder() + u"\\B.jpg");
  TakePort();
  // The match ignores letter case: "b.JPG" finds "B.jpg" at index 3.
  EXPECT_EQ(find(list_, (Folder() + u"\\b.JPG").c_str()), 3);
  std::vector<std::u16string> lines = Lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], Line(u"FindItemIndexbyPath nItemCount = 4"));
  EXPECT_EQ(lines[1], Line(u"GetItemPath lpszFullPath = " + std::u16string(pimg::kCameraItemText)));
  EXPECT_EQ(lines[4], Line(u"FindItemIndexbyPath nIndex = 1, szGetName = " + Folder() +
                           u"\\a.jpg lpszFullName = " + Folder() + u"\\b.JPG"));
  // The item without record compares an empty name.
  EXPECT_EQ(lines[5], Line(u"FindItemIndexbyPath nIndex = 2, szGetName =  lpszFullName = " + Folder() + u"\\b.JPG"));
  EXPECT_EQ(find(list_, u"\\nowhere.jpg"), 4);  // the item count
  Lines();
  // An empty path gives -1 after the count is logged and before an item is read, unlike a path
  // that is not found.
  EXPECT_EQ(find(list_, u""), -1);
  EXPECT_EQ(Lines(), std::vector<std::u16string>{Line(u"FindItemIndexbyPath nItemCount = 4")});
  ASSERT_TRUE(ListView_DeleteAllItems(list_));
  // Not found is again the item count, here 0. A caller must compare the result with the count, or
  // it takes this for a hit on item 0.
  EXPECT_EQ(find(list_, u"\\x.jpg"), 0);
}

TEST_F(ListQueryTest, SelectedItem) {
  MakeGallery();
  EXPECT_EQ(selected(list_), -1);
  for (int i = 0; i < 4; ++i) AddItem(Folder() + u"\\p" + char16_t(u'0' + i) + u".jpg");
  EXPECT_EQ(selected(list_), -1);
  ListView_SetItemState(list_, 2, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(selected(list_), 2);
  // The mask names both states but the value sets just the focus, so this clears the selection. A
  // focused item does not count as selected.
  ListView_SetItemState(list_, 2, LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(selected(list_), -1);
}

// The answer compares the list's text with the folder of the last item, letter case included. The
// result and the stored flag are separate: a camera item in last place sets the flag to 1 while
// the call returns 0, and an empty list returns 0 and leaves the flag as it was.
TEST_F(ListQueryTest, CameraFolderTest) {
  const std::u16string longFolder = u"\\My Documents\\My Pictures\\A Folder With A Long Name";  // 51 characters
  struct Case {
    const char *name;
    std::u16string listText;
    std::vector<std::u16string> items;  // "" = an item without record
    int flagBefore;
    int result;
    int flagAfter;
  } cases[] = {
      {"camera folder", Folder(), {pimg::kCameraItemText, Folder() + u"\\a.jpg"}, 0, 1, 1},
      {"other folder", u"\\Storage", {Folder() + u"\\a.jpg"}, 1, 0, 0},
      {"letter case counts", u"\\my documents\\my pictures", {Folder() + u"\\a.jpg"}, 1, 0, 0},
      {"last item is the camera item", u"\\Storage", {Folder() + u"\\a.jpg", pimg::kCameraItemText}, 0, 0, 1},
      {"empty list", Folder(), {}, 0, 0, 0},
      {"empty list keeps 1", Folder(), {}, 1, 0, 1},
      {"last item without record", Folder(), {Folder() + u"\\a.jpg", u""}, 0, 0, 0},
      {"no list text", u"", {u"x.jpg"}, 1, 0, 0},
      {"text beyond 38 characters", longFolder, {longFolder + u"\\a.jpg"}, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MakeGallery(c.listText);
    for (const std::u16string &p : c.items) AddItem(p, false, !p.empty());
    // The flag outlives a call, so it is set before each case, mostly to the opposite of the
    // expected value to show that the call wrote it.
    cameraFlag(c.flagBefore);
    EXPECT_EQ(isCameraFolder(list_), c.result);
    EXPECT_EQ(cameraFlag(-1), c.flagAfter);
    DestroyWindow(frame_);
  }
  // The short text at offset 26 is used as it is (no alternative here).
  MakeGallery(u"\\Other");
  AddItem(Folder() + u"\\a.jpg", true);
  cameraFlag(1);
  EXPECT_EQ(isCameraFolder(list_), 0);
  EXPECT_EQ(cameraFlag(-1), 0);
  Lines();
}

TEST_F(ListQueryTest, TapPointOnTheCameraItem) {
  MakeGallery(Folder(), nullptr);
  SetSolidImage(0x00FF0000);
  AddCameraItem();
  // Enough items to make the list scroll. Names repeat after 26, which does no harm, as the hit
  // test concerns item 0. The last item must lie in the camera folder, or no point would count.
  for (int i = 0; i < 30; ++i) AddItem(Folder() + u"\\p" + char16_t(u'a' + i % 26) + u".jpg");
  RECT r;
  ASSERT_TRUE(ListView_GetItemRect(list_, 0, &r, LVIR_BOUNDS));
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  EXPECT_EQ(isPtInCameraItem(list_, MAKELPARAM(cx, cy)), 1);
  // The right edge of a RECT is exclusive, so this point is outside item 0, whether or not a
  // neighbour lies there.
  EXPECT_EQ(isPtInCameraItem(list_, MAKELPARAM(r.right + 1, cy)), 0);
  // Scrolled so that item 0 lies partly above the client area: a point with a
  // negative y (high bit of the 16-bit half set) still hits it.
  ASSERT_TRUE(ListView_Scroll(list_, 0, (r.bottom - r.top) / 2 + r.top));
  // The scroll moved the item, so its rectangle is read again. With top 2 and bottom 82 the
  // distance is 42, which puts the top at -40.
  ASSERT_TRUE(ListView_GetItemRect(list_, 0, &r, LVIR_BOUNDS));
  ASSERT_LT(r.top, -1);
  // MAKELPARAM packs -1 as 0xFFFF. Read as unsigned it would be 65535, far below the item; it has
  // to be sign-extended to hit.
  EXPECT_EQ(isPtInCameraItem(list_, MAKELPARAM(cx, -1)), 1);
  // Not the camera folder: no tap is a camera tap.
  SetWindowTextW(list_, u"\\Storage");
  // The point is on the item's last row, still in view, so the changed folder text alone turns the
  // answer to 0.
  EXPECT_EQ(isPtInCameraItem(list_, MAKELPARAM(cx, r.bottom - 1)), 0);
  Lines();
}

// The split is at the last backslash, slash or colon; drop 1 leaves that separator off the folder,
// drop 0 keeps it. Without a separator both results are the whole text. The capacity includes the
// terminator: with 4, "name.jpg" becomes "nam".
TEST_F(ListQueryTest, PathHelpers) {
  const struct {
    std::u16string src;
    int drop;
    int cap;
    std::u16string folder;
    std::u16string file;
  } cases[] = {
      {u"\\My Documents\\a.jpg", 1, 260, u"\\My Documents", u"a.jpg"},
      {u"\\My Documents\\a.jpg", 0, 260, u"\\My Documents\\", u"a.jpg"},
      {u"noseparator", 1, 260, u"noseparator", u"noseparator"},
      {u"\\folder\\", 1, 260, u"\\folder", u""},
      {u"A:b/c", 1, 260, u"A:b", u"c"},
      {u"x:y", 0, 260, u"x:", u"y"},
      {u"\\long\\name.jpg", 1, 4, u"\\lo", u"nam"},
      {u"", 1, 260, u"", u""},
  };
  for (const auto &c : cases) {
    // The 8 extra elements keep an overrun inside the vector, where the check of the element at
    // index cap can see it.
    std::vector<WCHAR> folder(size_t(c.cap) + 8, u'#'), file(size_t(c.cap) + 8, u'#');
    getPathFolder(folder.data(), c.src.c_str(), c.drop, c.cap);
    getPathFileName(file.data(), c.src.c_str(), c.cap);
    EXPECT_EQ(std::u16string(folder.data()), c.folder) << Utf8(c.src);
    EXPECT_EQ(std::u16string(file.data()), c.file) << Utf8(c.src);
    EXPECT_EQ(folder[size_t(c.cap)], u'#') << "wrote past the capacity";
  }
}

TEST_F(ListQueryTest, FilesAndScreen) {
  WriteProgram(u"\\Windows\\GifPlayer.exe", std::nullopt);
  EXPECT_EQ(isFileExist(u"\\Windows\\GifPlayer.exe"), 1);
  EXPECT_EQ(isFileExist(u"\\windows\\gifplayer.EXE"), 1);
  // A pattern counts as existing when some file matches it.
  EXPECT_EQ(isFileExist(u"\\Windows\\*.exe"), 1);
  EXPECT_EQ(isFileExist(u"\\Windows\\missing.exe"), 0);
  EXPECT_EQ(isFileExist(u""), 0);
  EXPECT_EQ(isFileExist(nullptr), 0);
  EXPECT_EQ(screenCaps(LOGPIXELSX), 96);
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Vga);
  // The value follows the display in use at the time of the call: 96 before the switch, 192 after
  // it.
  EXPECT_EQ(screenCaps(LOGPIXELSY), 192);
  cesim::host::SetDisplay(cesim::host::DisplayProfile::Qvga);
}

TEST_F(ListQueryTest, WindowPredicates) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  for (const char16_t *name : {u"FilePicker", u"Nest"}) {
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  HWND picker = CreateWindowExW(0, u"FilePicker", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  // The index in the chain is the number of levels below the picker, so chain[5] is the deepest
  // window still recognised.
  std::vector<HWND> chain{picker};
  for (int i = 0; i < 6; ++i)
    chain.push_back(CreateWindowExW(0, u"Nest", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, chain.back(), nullptr,
                                    nullptr, nullptr));
  EXPECT_EQ(isFilePicker(picker), 1);           // letter case ignored
  EXPECT_EQ(isFilePicker(chain[5]), 1);         // five levels below
  EXPECT_EQ(isFilePicker(chain[6]), 0);         // six levels below
  EXPECT_EQ(isFilePicker(reinterpret_cast<HWND>(0x4321)), 0);
  EXPECT_EQ(isPimgProcess(chain[6]), 1);

  // A window of another program.
  WriteProgram(u"\\Windows\\other.exe", std::nullopt);
  DWORD other = cesim::host::CreateProcess(u"\\Windows\\other.exe");
  // Windows and classes belong to the process that creates them, so the test acts as the other
  // program for both calls.
  ASSERT_TRUE(cesim::host::ActAs(other));
  wc.lpszClassName = u"OtherWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND foreign = CreateWindowExW(0, u"OtherWindow", u"", WS_VISIBLE, 0, 0, 9, 9, nullptr, nullptr, nullptr, nullptr);
  // Switching back comes before the query, which has to run as the test's own process to see the
  // window as foreign.
  ASSERT_TRUE(cesim::host::ActAs(process_));
  EXPECT_EQ(isPimgProcess(foreign), 0);
  EXPECT_EQ(isPimgProcess(nullptr), 0);
  DestroyWindow(picker);
}

}  // namespace
}  // namespace gallery_test
