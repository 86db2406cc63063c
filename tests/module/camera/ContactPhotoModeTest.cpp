// Contact photo mode: which picker hosts ask the camera for a contact photo.
#include "CameraDevice.h"

namespace galvex_test {
namespace {

// Checks the 1 or 0 that callContactPhotoMode_ returns for a window, with processes, windows and
// registry values made by each test. PickerFrame starts a process and builds a gallery frame in a
// picker; the tests then write values under the two keys and compare the answer with what is
// expected. The frame must be in a picker to get 1; after that the program's path, the widget
// number or the ContactModeModule text decides. Windows can be reused while the values change.
const std::u16string kLumora = u"Software\\Norva\\Lumora\\";
const std::u16string kTarsa = u"Software\\Norva\\Tarsa2D";

class ContactPhotoModeTest : public CameraDevice {
 protected:
  void SetUp() override {
    CameraDevice::SetUp();
    LoadProbe();
    TakePort();
  }
  // The gallery's frame inside a picker of a process running `program`.
  HWND PickerFrame(const std::u16string &program) {
    DWORD pid = Process(program);
    // The innermost call runs first: the picker is made, then the pane on it, then the frame on
    // the pane. The picker is thus two steps above the frame, so a look at the direct parent alone
    // would miss it.
    return Make(pid, u"PimgFrame", Make(pid, u"Pane", Make(pid, u"FILEPICKER")));
  }
  // Adds no terminator; a case that wants one puts u'\0' into the text itself.
  static std::vector<uint8_t> Bytes(const std::u16string &text) {
    std::string b = FileBytes(text);
    return std::vector<uint8_t>(b.begin(), b.end());
  }
};

TEST_F(ContactPhotoModeTest, TheListedProgramsAskForContactPhotos) {
  struct Case {
    const char16_t *program;
    int expected;
  } cases[] = {
      {u"\\WINDOWS\\POUTLOOK.EXE", 1},
      {u"\\windows\\poutlook.exe", 1},
      {u"\\Windows\\QuickDial.exe", 1},
      {u"\\windows\\circlefolk.EXE", 1},
      {u"\\Windows\\Notes.exe", 0},
      {u"\\Storage\\poutlook.exe", 0},  // the same name in another folder
  };
  for (const Case &c : cases) {
    EXPECT_EQ(callContactPhotoMode_(PickerFrame(c.program)), c.expected) << Utf8(c.program);
    // The path is logged as the process was started, though the comparison ignores letter case:
    // the first two rows differ only in case and both give 1.
    EXPECT_EQ(LinesWith(TakePort(), u"CallContactPhotoMode szModuleName = " + std::u16string(c.program)).size(), 1u)
        << Utf8(c.program);
  }
}

TEST_F(ContactPhotoModeTest, OutsideAPickerThereIsNoContactPhoto) {
  // Both programs are named here, and poutlook.exe gets 1 in a picker even without this value, so
  // the zeros below can only come from the missing picker.
  SetText(kLumora, u"ContactModeModule", u"pimg.exe poutlook.exe");
  const DWORD outlook = Process(u"\\windows\\poutlook.exe");
  EXPECT_EQ(callContactPhotoMode_(Make(process_, u"PimgFrame")), 0);
  EXPECT_EQ(callContactPhotoMode_(Make(outlook, u"PimgFrame")), 0);
  EXPECT_TRUE(LinesWith(TakePort(), u"CallContactPhotoMode").empty());  // nothing read, nothing logged
}

TEST_F(ContactPhotoModeTest, TheTarsaWidgetDecidesForTheMakersDialer) {
  struct Case {
    const char *what;
    std::function<void()> widget;
    std::u16string modules;  // "ContactModeModule", empty: none
    int expected;
  } cases[] = {
      {"widget 4", [] { SetDword(kTarsa, u"CurrentWidget", 4); }, u"", 1},
      {"no widget", [] {}, u"", 1},
      {"widget of another type", [] { SetText(kTarsa, u"CurrentWidget", u"3"); }, u"", 1},
      {"widget 3", [] { SetDword(kTarsa, u"CurrentWidget", 3); }, u"", 0},
      {"widget 3, named", [] { SetDword(kTarsa, u"CurrentWidget", 3); }, u"Norva_HDlg.exe", 1},
      {"widget 3, named in other case", [] { SetDword(kTarsa, u"CurrentWidget", 3); }, u"norva_hdlg.exe", 0},
  };
  for (const Case &c : cases) {
    // Without clearing both keys, "no widget" would still run with the 4 of the row before it and
    // prove nothing.
    DeleteKey(kTarsa);
    DeleteKey(kLumora);
    c.widget();
    if (!c.modules.empty()) SetText(kLumora, u"ContactModeModule", c.modules);
    EXPECT_EQ(callContactPhotoMode_(PickerFrame(u"\\Windows\\Norva_HDlg.exe")), c.expected) << c.what;
  }
}

TEST_F(ContactPhotoModeTest, FurtherProgramsAreFoundByASubstringTestWithLetterCase) {
  HWND mail = PickerFrame(u"\\Windows\\mail.exe");
  HWND tmail = PickerFrame(u"\\Windows\\tmail.exe");
  EXPECT_EQ(callContactPhotoMode_(mail), 0);  // no key
  EXPECT_TRUE(LinesWith(TakePort(), u"szFilename").empty());

  // "mail.exe" matches from the second letter of "tmail.exe"; the separators in the list play no
  // part.
  SetText(kLumora, u"ContactModeModule", u"tmail.exe;other.exe");
  EXPECT_EQ(callContactPhotoMode_(mail), 1);
  EXPECT_EQ(LinesWith(TakePort(), u"CallContactPhotoMode szFilename = mail.exe, "
                                  u"szContactModeModule = tmail.exe;other.exe")
                .size(),
            1u);
  // The window changes to tmail because "mail.exe" would still be found in "Tmail.exe";
  // "tmail.exe" is not, as the first letter differs.
  SetText(kLumora, u"ContactModeModule", u"Tmail.exe");  // read afresh on every call
  EXPECT_EQ(callContactPhotoMode_(tmail), 0);
  SetText(kLumora, u"ContactModeModule", u"");
  EXPECT_EQ(callContactPhotoMode_(tmail), 0);
}

TEST_F(ContactPhotoModeTest, AValueThatIsNoTextCountsAsEmpty) {
  HWND mail = PickerFrame(u"\\Windows\\mail.exe");
  const std::u16string text = u"mail.exe";
  // The lengths decide the last rows. 512 + 8 gives 520 characters, of which the last is lost: a
  // name at the end shrinks to "mail.ex" and fails, one at the start survives. 8 + 600 + 1 gives
  // 609, which does not fit, so even a name at the start gives 0.
  struct Case {
    const char *what;
    DWORD type;
    std::vector<uint8_t> bytes;
    int expected;
  } cases[] = {
      {"a number", REG_DWORD, {1, 0, 0, 0}, 0},
      {"a multi-string", REG_MULTI_SZ, Bytes(text + u'\0' + u'\0'), 0},
      {"expandable text", REG_EXPAND_SZ, Bytes(text + u'\0'), 0},
      {"text without terminator", REG_SZ, Bytes(text), 1},
      // 520 characters without terminator: the buffer is full; the last one
      // is cut off, so the name at the very end no longer matches.
      {"a full buffer", REG_SZ, Bytes(Repeat(u'x', 512) + text), 0},
      {"a full buffer, name inside", REG_SZ, Bytes(text + Repeat(u'x', 512)), 1},
      {"too long for the buffer", REG_SZ, Bytes(text + Repeat(u'x', 600) + u'\0'), 0},
  };
  for (const Case &c : cases) {
    SetRaw(kLumora, u"ContactModeModule", c.type, c.bytes);
    EXPECT_EQ(callContactPhotoMode_(mail), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace galvex_test
