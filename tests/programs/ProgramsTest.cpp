// The device's programs running on a device: each started the way the module
// or another program starts it, and looked at through its windows.
#include <gtest/gtest.h>

#include <cesim/camera.h>
#include <cesim/programs.h>
#include <cesim/screen.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

#include "DevicePrograms.h"
#include "GifWriter.h"
#include "PeWriter.h"
#include "TempDevice.h"

#include <shellapi.h>

namespace programs_test {
namespace {

// Runs the device's programs as processes of the simulated device and checks them through window
// lists, messages, screen pixels, exit codes and camera requests. SetUp puts a file for each
// program path on the device and registers the programs; a test then starts one with a command
// line and finds its windows with TopLevel. Programs run beside the test, so the effect of a
// posted message or a drawing is awaited with Eventually, while that of a sent message is checked
// at once.
std::string Utf8(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// Waits until the condition holds; the programs run on their own threads.
// The bound (a minute) only keeps a broken program from hanging the test.
bool Eventually(const std::function<bool()> &condition) {
  for (int i = 0; i < 30000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

std::u16string WindowText(HWND w) {
  // Zeroed first, so a call that writes nothing gives an empty text; a title over 511 characters
  // is cut.
  WCHAR text[512] = {};
  GetWindowTextW(w, text, 512);
  return text;
}

std::u16string ClassOf(HWND w) {
  WCHAR name[MAX_PATH] = {};
  GetClassNameW(w, name, MAX_PATH);
  return name;
}

DWORD ProcessOf(HWND w) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  return pid;
}

// The top-level windows of a class (in any process).
std::vector<HWND> TopLevel(const std::u16string &cls) {
  struct Search {
    std::u16string cls;
    std::vector<HWND> found;
  } search{cls, {}};
  // The lambda captures nothing, so that it converts to a plain callback; the search state travels
  // through the LPARAM instead.
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        Search *s = reinterpret_cast<Search *>(l);
        // The class name is compared with letter case. Returning TRUE below keeps the enumeration
        // going after a match, so that all windows of the class are counted.
        if (ClassOf(w) == s->cls) s->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Gives lower-case digits without a prefix, 0x1A2B as "1a2b"; a caller that wants "0x" adds it.
std::u16string Hex(HWND w) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

class ProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cesim::host::camera::Reset();
    for (const std::u16string &path : programs::DeviceProgramPaths()) {
      // Turns a device path into one relative to the device's root: "\windows\gwes.exe" loses its
      // first backslash and becomes "windows/gwes.exe".
      std::string rel = Utf8(path.substr(1));
      for (char &c : rel)
        if (c == '\\') c = '/';
      // Replaces the 7 letters and leaves the slash, so paths spelled \windows and \Windows end up
      // in the same folder.
      if (rel.rfind("windows/", 0) == 0) rel.replace(0, 7, "Windows");
      cesim::pe::ImageOptions options;
      std::vector<uint8_t> image = cesim::pe::BuildImage(options);
      device_.Write(rel, std::string(image.begin(), image.end()));
    }
    // An empty file, there so that the pictures folder exists.
    device_.Write("My Documents/My Pictures/.keep", "");
    programs::RegisterDevicePrograms();
  }
  void TearDown() override {
    // Programs a test left running are on threads of their own, so the host is shut down before
    // their registrations go.
    cesim::host::Shutdown();
    programs::UnregisterDevicePrograms();
    cesim::host::camera::Reset();
  }

  // A failed start is noted but does not stop the test; the id returned is then 0, from the zeroed
  // structure.
  DWORD Start(LPCWSTR program, LPCWSTR cmd) {
    PROCESS_INFORMATION pi = {};
    EXPECT_TRUE(CreateProcessW(program, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
        << GetLastError();
    return pi.dwProcessId;
  }
  // For programs that stay open: once this returns, their windows can be looked up without
  // polling. A program expected to end by itself is started with Start and awaited by its exit.
  DWORD StartReady(LPCWSTR program, LPCWSTR cmd) {
    DWORD pid = Start(program, cmd);
    EXPECT_TRUE(cesim::host::WaitForProgramReady(pid, 10000));
    return pid;
  }

  cesim_test::TempDevice device_;
};

TEST_F(ProgramsTest, GifPlayerShowsTheAnimationInAWindowNamedAfterTheFile) {
  // Index 1 is red and index 2 blue. A delay of 20 hundredths is 200 ms, the step by which the
  // clock is advanced below.
  std::vector<uint8_t> gif = WriteGif(4, 4, {0, 0xFF0000, 0x0000FF, 0}, {Solid(4, 4, 1, 20), Solid(4, 4, 2, 20)});
  device_.Write("My Documents/My Pictures/Two frames.gif", std::string(gif.begin(), gif.end()));
  const std::u16string path = u"\\My Documents\\My Pictures\\Two frames.gif";
  // The path contains spaces, hence the quotes.
  const DWORD pid = StartReady(programs::kGifPlayerProgram, (u"\"" + path + u"\"").c_str());

  std::vector<HWND> players = TopLevel(programs::kGifPlayerClass);
  ASSERT_EQ(players.size(), 1u);
  EXPECT_EQ(WindowText(players[0]), path);
  EXPECT_EQ(ProcessOf(players[0]), pid);
  // The picture fills the screen's width below the title; first red, then blue.
  const cesim::host::DisplayInfo d = cesim::host::GetDisplay();
  const int x = d.width / 2, y = d.height / 2;
  EXPECT_TRUE(Eventually([&] { return cesim::host::ScreenPixel(x, y) == 0xFF0000u; }));
  // Only after red was seen: moving the clock earlier could let the player pass the first frame
  // before the test looked.
  cesim::host::AdvanceClock(200);
  EXPECT_TRUE(Eventually([&] { return cesim::host::ScreenPixel(x, y) == 0x0000FFu; }));

  // A tap closes it.
  EXPECT_TRUE(cesim::host::Tap(x, y));
  // Starts at 1 so that a code that was not filled in cannot pass for the expected 0.
  DWORD code = 1;
  EXPECT_TRUE(cesim::host::WaitForProgramExit(pid, 10000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(TopLevel(programs::kGifPlayerClass).empty());
}

TEST_F(ProgramsTest, GifPlayerEndsWithoutAWindowForWhatItCannotShow) {
  device_.Write("note.gif", "not a picture");
  // 1 + 300 + 4 = 305 characters, more than MAX_PATH (260).
  const std::u16string longPath = u"\\" + std::u16string(300, u'g') + u".gif";
  for (const std::u16string &cmd : {std::u16string(u"\\note.gif"), std::u16string(u"\\missing.gif"), longPath,
                                    std::u16string(u"   ")}) {
    const DWORD pid = Start(programs::kGifPlayerProgram, cmd.c_str());
    // Starts at 0, since the expected exit code is 1.
    DWORD code = 0;
    ASSERT_TRUE(cesim::host::WaitForProgramExit(pid, 10000, &code)) << Utf8(cmd);
    EXPECT_EQ(code, 1u) << Utf8(cmd);
  }
  EXPECT_TRUE(TopLevel(programs::kGifPlayerClass).empty());
}

TEST_F(ProgramsTest, CameraShowsOneWindowAndTakesPictures) {
  SHELLEXECUTEINFO sei = {};
  sei.cbSize = sizeof sei;
  sei.lpFile = u"Camera.exe";
  sei.nShow = SW_SHOW;
  // Asks ShellExecuteEx to fill in hProcess, whose value is used as the process id here.
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  ASSERT_TRUE(ShellExecuteEx(&sei));
  const DWORD pid = static_cast<DWORD>(reinterpret_cast<uintptr_t>(sei.hProcess));
  ASSERT_TRUE(cesim::host::WaitForProgramReady(pid, 10000));
  std::vector<HWND> cameras = TopLevel(programs::kCameraClass);
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(WindowText(cameras[0]), u"Camera");

  // A second start leaves the first one alone.
  ASSERT_TRUE(ShellExecuteEx(&sei));
  // The second start has overwritten sei.hProcess, so the wait below is for the second process;
  // `pid` still names the first.
  DWORD code = 1;
  EXPECT_TRUE(cesim::host::WaitForProgramExit(static_cast<DWORD>(reinterpret_cast<uintptr_t>(sei.hProcess)), 10000,
                                              &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(TopLevel(programs::kCameraClass).size(), 1u);

  // A tap takes a picture through the shell's capture.
  PostMessageW(cameras[0], WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
  // The tap was posted, not sent, so the camera handles it on its own thread some time later.
  ASSERT_TRUE(Eventually([] { return !cesim::host::camera::Requests().empty(); }));
  cesim::host::camera::Request r = cesim::host::camera::Requests().at(0);
  EXPECT_EQ(r.owner, cameras[0]);
  EXPECT_EQ(r.processId, pid);
  EXPECT_EQ(r.result, S_OK);
  EXPECT_FALSE(device_.Read("My Documents/My Pictures/IMG_0001.jpg").empty());

  SendMessageW(cameras[0], WM_COMMAND, IDOK, 0);
  EXPECT_TRUE(cesim::host::WaitForProgramExit(pid, 10000));
}

TEST_F(ProgramsTest, GwesOpensSystemDialogsForOtherProgramsWindows) {
  // The frame belongs to the test's own process, so the dialog's owner is a window of another
  // program than gwes.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"PimgFrame";
  RegisterClassW(&wc);
  HWND frame = CreateWindowExW(0, u"PimgFrame", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);

  // This request has a 0x prefix and a quoted title of two words; the second one below has
  // neither, so both spellings are covered.
  const DWORD gwes = StartReady(programs::kGwesProgram, (u"/dialog 0x" + Hex(frame) + u" \"Low battery\"").c_str());
  std::vector<HWND> dialogs = TopLevel(programs::kDialogClass);
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(ProcessOf(dialogs[0]), gwes);
  EXPECT_EQ(GetWindow(dialogs[0], GW_OWNER), frame);
  EXPECT_EQ(WindowText(dialogs[0]), u"Low battery");

  // A second start hands its request to the first window manager.
  const DWORD second = Start(programs::kGwesProgram, (u"/dialog " + Hex(frame) + u" Second").c_str());
  EXPECT_TRUE(cesim::host::WaitForProgramExit(second, 10000));
  // The second process may be gone before the first has opened the dialog, so its exit alone
  // proves nothing yet.
  ASSERT_TRUE(Eventually([] { return TopLevel(programs::kDialogClass).size() == 2; }));
  for (HWND d : TopLevel(programs::kDialogClass)) EXPECT_EQ(ProcessOf(d), gwes);

  // The dialogs close on OK, whatever the notification code.
  for (HWND d : TopLevel(programs::kDialogClass)) SendMessageW(d, WM_COMMAND, 0xABCD0001, 0);
  // No waiting is needed, as SendMessageW returns after the dialog has handled the command. The
  // low word of 0xABCD0001 is 1, IDOK.
  EXPECT_TRUE(TopLevel(programs::kDialogClass).empty());
  // Closing its last dialog does not end gwes, and the second start has left no process behind.
  EXPECT_EQ(cesim::host::RunningPrograms(), std::vector<DWORD>{gwes});
}

TEST_F(ProgramsTest, PickerHostsOpenTheirWindowsOnRequest) {
  const DWORD outlook = StartReady(u"\\windows\\poutlook.exe", u"/picker /card /dialog");
  std::vector<HWND> pickers = TopLevel(programs::kFilePickerClass);
  ASSERT_EQ(pickers.size(), 1u);
  EXPECT_EQ(ProcessOf(pickers[0]), outlook);
  // The gallery's frame is inside the picker.
  HWND frame = GetWindow(pickers[0], GW_CHILD);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(ClassOf(frame), u"PimgFrame");

  // The card: Dialog > Dialog > CONTACTS_SUMMARY_CARD; and one plain OK dialog.
  std::vector<HWND> dialogs = TopLevel(programs::kDialogClass);
  // The card's inner Dialog is a child window, so it is not among the top-level ones: one outer
  // dialog and one plain dialog make two.
  ASSERT_EQ(dialogs.size(), 2u);
  int cards = 0;
  for (HWND d : dialogs) {
    HWND pane = GetWindow(d, GW_CHILD);
    // The plain OK dialog has no child and is passed over. Counting the cards keeps the test
    // independent of the order in which the dialogs are listed.
    if (pane == nullptr) continue;
    EXPECT_EQ(ClassOf(pane), u"Dialog");
    HWND card = GetWindow(pane, GW_CHILD);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(ClassOf(card), programs::kCardClass);
    ++cards;
  }
  EXPECT_EQ(cards, 1);

  // Later the picker moves into the contact chooser, then the Stepmark window.
  HWND main = TopLevel(programs::kPickerHostClass).at(0);
  EXPECT_EQ(WindowText(main), u"poutlook");
  // The order matters: the second command is sent while the picker sits in the chooser, so it
  // tests a move from one container to the other.
  for (auto [command, container] : {std::pair<WORD, const char16_t *>{programs::kCmdOpenChooser,
                                                                       programs::kContactChooserClass},
                                    std::pair<WORD, const char16_t *>{programs::kCmdOpenStepmark,
                                                                       programs::kStepmarkClass}}) {
    SendMessageW(main, WM_COMMAND, command, 0);
    // Inside a container the picker is a child window and no longer listed as top-level.
    EXPECT_TRUE(TopLevel(programs::kFilePickerClass).empty());
    std::vector<HWND> outer = TopLevel(container);
    ASSERT_EQ(outer.size(), 1u) << Utf8(container);
    HWND picker = GetWindow(outer[0], GW_CHILD);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(ClassOf(picker), programs::kFilePickerClass);
    EXPECT_EQ(ClassOf(GetWindow(picker, GW_CHILD)), u"PimgFrame");
  }
  SendMessageW(main, WM_COMMAND, programs::kCmdClosePicker, 0);
  // Closing the picker also takes away the window around it.
  EXPECT_TRUE(TopLevel(programs::kStepmarkClass).empty());

  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(cesim::host::WaitForProgramExit(outlook, 10000));
  // The card and the plain dialog were still open and go with their process.
  EXPECT_TRUE(TopLevel(programs::kDialogClass).empty());
}

TEST_F(ProgramsTest, OkDialogsCloseOnOkOrCancelOnly) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND a = programs::CreateOkDialog(instance, nullptr, u"a");
  HWND b = programs::CreateOkDialog(instance, nullptr, u"b");
  HWND c = programs::CreateOkDialog(instance, nullptr, u"c");
  ASSERT_TRUE(a && b && c);
  // The high word is set here to show that just the low word counts; IDYES below must leave its
  // dialog open.
  SendMessageW(a, WM_COMMAND, MAKEWPARAM(IDOK, 0xABCD), 0);
  SendMessageW(b, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  SendMessageW(c, WM_COMMAND, MAKEWPARAM(IDYES, 0), 0);
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  EXPECT_TRUE(IsWindow(c));

  // A process with another class of that name makes no OK dialogs.
  DestroyWindow(c);
  // Window classes belong to a process, so the calls from here on act for a new one that has no
  // "Dialog" class yet.
  cesim::host::ActAs(cesim::host::CreateProcess(u"\\Windows\\Other.exe"));
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  // Class names are matched without letter case, so this one takes the name "Dialog".
  // CreateOkDialog then fails instead of making a window whose procedure would not close on OK.
  wc.lpszClassName = u"dialog";
  ASSERT_NE(RegisterClassW(&wc), 0);
  EXPECT_EQ(programs::CreateOkDialog(GetModuleHandleW(nullptr), nullptr, u"x"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

}  // namespace
}  // namespace programs_test
