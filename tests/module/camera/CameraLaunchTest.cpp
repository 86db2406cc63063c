// Camera launch (the camera application, the shell's capture with its mode and
// quality), the camera-disable switch and the window predicates.
#include "CameraDevice.h"

#include <mutex>

namespace galvex_test {
namespace {

namespace camera = cesim::host::camera;

// Calls the probe library's exports on windows made in several emulated processes and checks what
// each call leaves behind. Results are read from the return value and output buffer, the requests
// the emulated camera recorded, the log lines on the debug port and the states on the automation
// channel. The Take functions hand over what has arrived since their last call, so a check covers
// only the calls made since then. The channel has to be enabled before the call whose state is to
// be read, and after the probe is loaded.
const std::u16string kOem = u"Software\\Microsoft\\Pictures\\Camera\\OEM";

class CameraLaunchTest : public CameraDevice {
 protected:
  void SetUp() override {
    CameraDevice::SetUp();
    // The base SetUp has copied the library into the device, so loading has to follow it. A fatal
    // failure in here returns only from LoadProbe, but GoogleTest then skips the test body.
    LoadProbe();
    // Drops what was written to the port during setup, so that later counts of log lines start
    // from nothing.
    TakePort();
  }
};

TEST_F(CameraLaunchTest, RunCameraAPStartsCameraExeThroughTheShell) {
  EnableAutomation();
  std::mutex mutex;
  std::vector<std::u16string> seen;
  // The program's body holds references to the test's locals, and the lock guards the list against
  // a body that runs on another thread.
  InstallProgram(u"\\Windows\\Camera.exe", [&](HINSTANCE, LPWSTR cmd, int show) {
    std::lock_guard<std::mutex> lock(mutex);
    WCHAR name[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, name, MAX_PATH);
    seen.push_back(std::u16string(name) + u"|" + cmd + u"|" + Dec(show));
    return 0;
  });
  HWND list = Make(process_, u"SysListView32");
  EXPECT_EQ(runCameraAP_(list, 0x00420017), 1);
  // Comes before the read of the list, so that the started program has finished its entry.
  EXPECT_TRUE(cesim::host::StopPrograms(10000));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The entry is path, command line and show value: the command line is empty, so nothing of the
    // LPARAM passed above reaches the program.
    EXPECT_EQ(seen, std::vector<std::u16string>{u"\\Windows\\Camera.exe||5"});
  }
  EXPECT_EQ(TakeStates(), std::vector<State>{IntState(u"RunCameraAP", 1)});

  // Without the camera application the shell fails, and that is published too.
  std::filesystem::remove(HostPath("Windows/Camera.exe"));
  // The program is still registered and only its file is gone, so the launch depends on the file
  // being there.
  EXPECT_EQ(runCameraAP_(list, 0), 0);
  EXPECT_EQ(TakeStates(), std::vector<State>{IntState(u"RunCameraAP", 0)});
}

TEST_F(CameraLaunchTest, RunCameraDBChoosesTheModeFromTheWindowAndItsProgram) {
  const DWORD outlook = Process(u"\\windows\\poutlook.exe");
  const DWORD other = Process(u"\\Windows\\Notes.exe");
  struct Case {
    const char *what;
    // Builds the windows only when called, so each case gets its own tree inside the loop. In the
    // nested Make calls the innermost window is the top-level one and the frame is its deepest
    // descendant.
    std::function<HWND()> frame;
    DWORD mode;
    DWORD quality;
    // Whether the log is expected to have the Stepmark line. In that case the program is not
    // looked at, which shows that the Stepmark test comes before the contact test.
    bool stepmarkLine;
    bool contactAsked;  // CallContactPhotoMode looked at the program
  } cases[] = {
      {"the gallery itself", [&] { return Make(process_, u"PimgFrame"); }, 0, 2, false, false},
      {"a contact program's picker",
       [&] { return Make(outlook, u"PimgFrame", Make(outlook, u"FILEPICKER")); }, 100, 2, false, true},
      {"another program's picker",
       [&] { return Make(other, u"PimgFrame", Make(other, u"FILEPICKER")); }, 0, 2, false, true},
      {"inside the contact chooser",
       [&] { return Make(other, u"PimgFrame", Make(other, u"FILEPICKER", Make(other, u"mscontactchooser"))); },
       100, 2, false, true},
      {"Stepmark wins over the contact program",
       [&] { return Make(outlook, u"PimgFrame", Make(outlook, u"FILEPICKER", Make(outlook, u"NorvaStepmarkClass"))); },
       101, 3, true, false},
  };
  // A cancelled capture still records its request, so the mode and quality can be checked without
  // a file being made.
  camera::SetDefaultOutcome(camera::Outcome::Cancel);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HWND frame = c.frame();
    // A marker text, which shows that a cancelled capture writes nothing to the caller's buffer.
    WCHAR out[MAX_PATH] = u"untouched";
    EXPECT_EQ(runCameraDB_(frame, out), 0);
    EXPECT_EQ(std::u16string(out), u"untouched");
    std::vector<camera::Request> r = camera::TakeRequests();
    // Fatal because the lines below index the first request. Exactly one also means that no
    // request of an earlier case is left over.
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].owner, frame);
    EXPECT_EQ(r[0].mode, c.mode);
    EXPECT_EQ(r[0].stillQuality, c.quality);
    EXPECT_FALSE(r[0].hasInitialDir);  // the frame has no text
    EXPECT_FALSE(r[0].hasDefaultFileName);
    EXPECT_FALSE(r[0].hasTitle);
    // The fields are combined with OR, so a single comparison with 0 requires all four to be 0.
    EXPECT_EQ(r[0].videoTypes | r[0].resolutionWidth | r[0].resolutionHeight | r[0].videoTimeLimit, 0u);
    std::vector<std::u16string> port = TakePort();
    EXPECT_EQ(LinesWith(port, u"RunCameraDB Stepmark Case.").size(), c.stepmarkLine ? 1u : 0u);
    EXPECT_EQ(LinesWith(port, u"CallContactPhotoMode szModuleName = ").size(), c.contactAsked ? 1u : 0u);
  }
}

TEST_F(CameraLaunchTest, RunCameraDBHandsBackTheCapturedFile) {
  EnableAutomation();
  CreateKey(u"SOFTWARE\\Norva\\Probe");  // nothing of the camera is needed in the registry
  std::filesystem::create_directories(HostPath("My Documents/My Pictures"));
  // The window text is the input here: RunCameraDB passes it on as the capture's initial folder,
  // and the returned path begins with it.
  HWND frame = Make(process_, u"PimgFrame", nullptr, true, u"\\My Documents\\My Pictures");

  WCHAR out[MAX_PATH] = u"untouched";
  ASSERT_EQ(runCameraDB_(frame, out), 1);
  EXPECT_EQ(Utf8(out), "\\My Documents\\My Pictures\\IMG_0001.jpg");
  EXPECT_TRUE(DeviceFileExists("My Documents/My Pictures/IMG_0001.jpg"));
  std::vector<camera::Request> r = camera::TakeRequests();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(Utf8(r[0].initialDir), "\\My Documents\\My Pictures");
  EXPECT_EQ(LinesWith(TakePort(), u"RunCameraDB lpszFilename = \\My Documents\\My Pictures\\IMG_0001.jpg, "
                                  u"shcc.szFile = \\My Documents\\My Pictures\\IMG_0001.jpg")
                .size(),
            1u);
  EXPECT_EQ(TakeStates(), std::vector<State>{TextState(u"RunCameraDB", u"Success")});

  // Cancelled or failed: nothing comes back, and the state still says Success.
  for (camera::Outcome o : {camera::Outcome::Cancel, camera::Outcome::Fail}) {
    // Queues one outcome for the one capture made in this pass, in place of the successful default
    // used above.
    camera::QueueOutcome(o, E_OUTOFMEMORY);
    WCHAR none[MAX_PATH] = u"untouched";
    EXPECT_EQ(runCameraDB_(frame, none), 0);
    EXPECT_EQ(std::u16string(none), u"untouched");
    EXPECT_EQ(TakeStates(), std::vector<State>{TextState(u"RunCameraDB", u"Success")});
  }
}

TEST_F(CameraLaunchTest, TheInitialFolderIsTheFrameTextCutTo38Characters) {
  // The prefix "\My Documents\" has 14 characters, and 14 + 24 = 38 puts the cut exactly at the
  // end of this folder name.
  const std::u16string folder = u"\\My Documents\\" + Repeat(u'f', 24);  // 38 characters
  ASSERT_EQ(folder.size(), 38u);
  std::filesystem::create_directories(HostPath("My Documents/" + std::string(24, 'f')));
  // The text goes on past character 38 without a separator, so the cut falls inside a path
  // component: "ghij\and more" is dropped and the folder created above remains.
  HWND frame = Make(process_, u"PimgFrame", nullptr, true, folder + u"ghij\\and more");
  WCHAR out[MAX_PATH] = u"";
  ASSERT_EQ(runCameraDB_(frame, out), 1);
  EXPECT_EQ(std::u16string(out), folder + u"\\IMG_0001.jpg");
  EXPECT_EQ(camera::TakeRequests().at(0).initialDir, folder);
}

TEST_F(CameraLaunchTest, SetDisableCameraFlagWritesOnlyAnExistingKey) {
  EnableAutomation();
  setDisableCameraFlag_(1);  // no key: nothing is made, nothing published
  EXPECT_FALSE(KeyExists(kOem));
  EXPECT_TRUE(TakeStates().empty());

  CreateKey(kOem);
  setDisableCameraFlag_(0);  // the value is made
  EXPECT_EQ(GetDword(kOem, u"DisableCamera"), std::optional<DWORD>(0));
  setDisableCameraFlag_(1);
  EXPECT_EQ(GetDword(kOem, u"DisableCamera"), std::optional<DWORD>(1));
  // Two states for three calls, in call order: the call without the key published none.
  EXPECT_EQ(TakeStates(), (std::vector<State>{IntState(u"SetDisableCameraFlag", 0),
                                              IntState(u"SetDisableCameraFlag", 1)}));
}

TEST_F(CameraLaunchTest, AncestorWalksLookAtSixWindows) {
  struct Predicate {
    const char *name;
    PredicateFn fn;
    // The letter case differs from the class names used in the mode test above, so the predicates
    // have to ignore case.
    std::u16string cls;
  } predicates[] = {
      {"IsFilePickerWindow", isFilePickerWindow_, u"FilePicker"},
      {"IsStepmarkWindow", isStepmarkWindow_, u"norvastepmarkclass"},
      {"IsContactChooser", isContactChooser_, u"MSCONTACTCHOOSER"},
  };
  for (const Predicate &p : predicates) {
    SCOPED_TRACE(p.name);
    // The wanted window on top, then six levels of children below it.
    HWND chain[7];
    chain[0] = Make(process_, p.cls);
    for (int i = 1; i < 7; ++i) chain[i] = Make(process_, u"Level", chain[i - 1]);
    // The window itself counts as the first of the six. From depth 5 the walk sees chain[5] down
    // to chain[0] and finds the class; from depth 6 it ends at chain[1], one short of it.
    for (int depth = 0; depth < 7; ++depth) EXPECT_EQ(p.fn(chain[depth]), depth <= 5 ? 1 : 0) << depth;
    // A top-level window owned by it counts as below it (GetParent gives the owner).
    EXPECT_EQ(p.fn(Make(process_, u"Owned", chain[0], false)), 1);
    EXPECT_EQ(p.fn(Make(process_, u"Alone")), 0);
  }
}

TEST_F(CameraLaunchTest, IsPimgProcessComparesTheProgramFileIgnoringCase) {
  // Differs from the gallery's own path only in letter case, and is a separate process, so the
  // match has to come from the file name and not from the process id.
  const DWORD upper = Process(u"\\WINDOWS\\PIMG.EXE");
  const DWORD outlook = Process(u"\\windows\\poutlook.exe");
  EXPECT_EQ(isPimgProcess_(Make(process_, u"Frame")), 1);
  EXPECT_EQ(isPimgProcess_(Make(upper, u"Frame")), 1);
  EXPECT_EQ(isPimgProcess_(Make(outlook, u"Frame")), 0);
  HWND gone = Make(process_, u"Frame");
  DestroyWindow(gone);
  // A destroyed window has no process to compare, and the answer is 0 rather than a match.
  EXPECT_EQ(isPimgProcess_(gone), 0);
}

TEST_F(CameraLaunchTest, AContactSummaryCardCountsOnlyWhereTheChooserShowsIt) {
  const DWORD host = Process(u"\\windows\\poutlook.exe");
  const DWORD other = Process(u"\\Windows\\Notes.exe");
  // The card: a top-level "dialog", a "dialog" child with `before` siblings
  // above it, the card inside that with `inner` siblings above it.  New
  // windows go on top of their siblings, and GW_CHILD gives the topmost one.
  auto card = [&](DWORD pid, const std::u16string &topClass, int before, int inner, const std::u16string &cardClass) {
    HWND top = Make(pid, topClass);
    HWND pane = Make(pid, u"Dialog", top);
    // Each sibling made after the pane pushes it one place down. With 5 it is the sixth child and
    // still found; with 6 it is the seventh and missed.
    for (int i = 0; i < before; ++i) Make(pid, u"Static", top);
    Make(pid, cardClass, pane);
    // The same limit applies one level down: 5 siblings leave the card in sixth place, 6 put it
    // out of reach.
    for (int i = 0; i < inner; ++i) Make(pid, u"Static", pane);
    return top;
  };
  struct Case {
    const char *what;
    // Runs after the cleanup in the loop, so a case's windows do not exist before its turn. The
    // last two cases place the card one level too high and one level too deep.
    std::function<void()> build;
    int expected;
  } cases[] = {
      {"nothing", [] {}, 0},
      {"a card", [&] { card(host, u"dialog", 0, 0, u"CONTACTS_SUMMARY_CARD"); }, 1},
      {"letter case ignored", [&] { card(host, u"DIALOG", 5, 3, u"contacts_summary_card"); }, 1},
      {"the seventh dialog child", [&] { card(host, u"dialog", 6, 0, u"CONTACTS_SUMMARY_CARD"); }, 0},
      {"the sixth child", [&] { card(host, u"dialog", 0, 5, u"CONTACTS_SUMMARY_CARD"); }, 1},
      {"the seventh child", [&] { card(host, u"dialog", 0, 6, u"CONTACTS_SUMMARY_CARD"); }, 0},
      {"another process", [&] { card(other, u"dialog", 0, 0, u"CONTACTS_SUMMARY_CARD"); }, 0},
      {"not under a dialog", [&] { card(host, u"Frame", 0, 0, u"CONTACTS_SUMMARY_CARD"); }, 0},
      {"directly under the top",
       [&] { Make(host, u"CONTACTS_SUMMARY_CARD", Make(host, u"dialog")); }, 0},
      {"one level deeper",
       [&] { Make(host, u"CONTACTS_SUMMARY_CARD", Make(host, u"dialog", Make(host, u"dialog", Make(host, u"dialog")))); },
       0},
  };
  for (const Case &c : cases) {
    // The card is found although it is no ancestor of the asking window, so one left from an
    // earlier case could turn an expected 0 into 1. Destroying the top-level windows takes their
    // children along.
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    windows_.clear();
    // Has neither parent nor owner, so walking up from it finds no chooser and a result of 1 can
    // come only from the card.
    HWND asking = Make(host, u"PimgFrame");
    c.build();
    EXPECT_EQ(isContactChooser_(asking), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace galvex_test
