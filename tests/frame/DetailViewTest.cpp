// The detail view hook through the loaded module in the gallery stand-in: the
// search on the frame's 100-millisecond timer, the hook and its undoing, the
// camera-disable switch around the detail view's camera command, and the view
// state on the automation channel.
#include "FrameDevice.h"

#include <cesim/host.h>

namespace frame_test {
namespace {

class DetailViewTest : public FrameDevice {
 protected:
  // The gallery's viewer for a still picture: the detail view exists, the
  // search is armed, the recorder sits under the module's hook-to-be.
  void View(const std::u16string &name) {
    std::u16string path = Picture(name);
    EXPECT_EQ(SendMessageW(gallery_.frame(), WM_COMMAND, 4012, reinterpret_cast<LPARAM>(path.c_str())), 0);
    ASSERT_NE(gallery_.detailView(), nullptr);
    if (GetWindowLongPtrW(gallery_.detailView(), GWLP_WNDPROC) != DetailRecorderAddress()) RecordDetailView();
  }
  bool Hooked() {
    HWND d = gallery_.detailView();
    return d && GetWindowLongPtrW(d, GWLP_WNDPROC) != DetailRecorderAddress();
  }
  size_t Ticks() { return Only('F', WM_TIMER).size(); }
};

TEST_F(DetailViewTest, TheDetailViewIsHookedOnTheTimerAndFollowedByViewMode) {
  EnableAutomation();
  Open();
  View(u"Logo.gif");
  EXPECT_EQ(WithoutOverlayStates(TakeStates()), (std::vector<State>{Int(u"ViewMode", 0)}));
  EXPECT_TRUE(GifPlayerRuns().empty());
  EXPECT_FALSE(Hooked());
  Wait(90);
  EXPECT_FALSE(Hooked());
  Wait(10);
  EXPECT_TRUE(Hooked());
  // Found and hooked: the timer stops.
  Wait(500);
  EXPECT_EQ(Ticks(), 1u);
  EXPECT_TRUE(WithoutOverlayStates(TakeStates()).empty());

  // The detail view's first message sets the view state to 1, the frame's next
  // one back to 0; repeats publish nothing.
  SendMessageW(gallery_.detailView(), WM_COMMAND, 40042, 0);  // next picture
  SendMessageW(gallery_.detailView(), WM_NULL, 0, 0);
  EXPECT_EQ(Only('D', WM_COMMAND).size(), 1u);
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 1)}));
  SendMessageW(gallery_.frame(), WM_NULL, 0, 0);
  SendMessageW(gallery_.frame(), WM_NULL, 0, 0);
  EXPECT_EQ(TakeStates(), (std::vector<State>{Int(u"ViewMode", 0)}));

  // Back: the hook is undone and the gallery's procedure sees WM_DESTROY.
  Lines();
  SendMessageW(gallery_.detailView(), WM_COMMAND, IDOK, 0);
  EXPECT_EQ(gallery_.detailView(), nullptr);
  EXPECT_EQ(Only('D', WM_DESTROY).size(), 1u);
  std::vector<std::u16string> lines = Lines();
  EXPECT_TRUE(Has(lines, u"]DetailViewProc WM_DESTROY spfnOrigDetailView = " +
                             galvex_test::Hex8(uintptr_t(DetailRecorderAddress())) + u"\n"));
  EXPECT_TRUE(Has(lines, u"]DetailViewProc SetWindowLong nRetVal = 0x"));
  EXPECT_FALSE(Has(lines, u"dwErr"));

  // The next view hooks the new detail view.
  SeenLog().clear();
  View(u"Beach.jpg");
  Wait(100);
  EXPECT_TRUE(Hooked());
  EXPECT_EQ(Ticks(), 1u);
}

TEST_F(DetailViewTest, TheSwitchIsUpWhileTheGalleryHandlesTheDetailViewsCameraCommand) {
  EnableAutomation();
  Open();
  View(u"Beach.jpg");
  Wait(100);
  ASSERT_TRUE(Hooked());
  TakeStates();
  struct Case {
    const char *name;
    std::optional<DWORD> before;
    std::optional<DWORD> after;
    std::vector<State> states;
  };
  const std::vector<State> raised = {Int(u"ViewMode", 1), Int(u"SetDisableCameraFlag", 1),
                                     Int(u"SetDisableCameraFlag", 0)};
  const Case cases[] = {
      {"down", 0u, 0u, raised},
      {"absent", std::nullopt, 0u, raised},
      {"already up", 1u, 1u, {Int(u"ViewMode", 1)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOemKey, 0, 0, &key), ERROR_SUCCESS);
    if (c.before) RegSetValueExW(key, u"DisableCamera", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&*c.before), 4);
    else RegDeleteValueW(key, u"DisableCamera");
    RegCloseKey(key);
    SeenLog().clear();
    SendMessageW(gallery_.frame(), WM_NULL, 0, 0);  // view state back to 0
    TakeStates();
    SendMessageW(gallery_.detailView(), WM_COMMAND, 40041, 0);
    std::vector<Seen> commands = Only('D', WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].disableCamera, std::optional<DWORD>(1u));
    Pump();
    EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), c.after);
    EXPECT_TRUE(Only('D', kDetailCameraDone).empty());
    EXPECT_EQ(TakeStates(), c.states);
  }
  // The gallery's own camera start ran for each command.
  EXPECT_EQ(CameraRuns(), 3);
}

TEST_F(DetailViewTest, TheSearchGoesOnWhileTheDetailViewHasChildren) {
  Open();
  View(u"Beach.jpg");
  HWND child = CreateWindowExW(0, u"PimgPane", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, gallery_.detailView(),
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  Wait(300);
  EXPECT_FALSE(Hooked());
  EXPECT_EQ(Ticks(), 3u);
  DestroyWindow(child);
  Wait(100);
  EXPECT_TRUE(Hooked());
  Wait(300);
  EXPECT_EQ(Ticks(), 4u);
}

TEST_F(DetailViewTest, WithADetailViewHookedTheTimerKeepsRunningUntilItIsGone) {
  Open();
  View(u"Beach.jpg");
  Wait(100);
  ASSERT_TRUE(Hooked());
  LONG_PTR hook = GetWindowLongPtrW(gallery_.detailView(), GWLP_WNDPROC);
  // The gallery shows the next picture in the same detail view: the search
  // finds the hooked one again, neither hooks twice nor stops.
  std::u16string path = Picture(u"City.png");
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, reinterpret_cast<LPARAM>(path.c_str()));
  Wait(300);
  EXPECT_EQ(Ticks(), 4u);
  EXPECT_EQ(GetWindowLongPtrW(gallery_.detailView(), GWLP_WNDPROC), hook);
  SendMessageW(gallery_.detailView(), WM_COMMAND, IDOK, 0);
  ASSERT_EQ(gallery_.detailView(), nullptr);
  Wait(300);
  EXPECT_EQ(Ticks(), 5u);  // one more tick finds nothing and stops
}

TEST_F(DetailViewTest, ADetailViewDestroyedBeforeTheTickStopsTheSearch) {
  Open();
  View(u"Beach.jpg");
  SendMessageW(gallery_.detailView(), WM_COMMAND, IDOK, 0);
  ASSERT_EQ(gallery_.detailView(), nullptr);
  Wait(500);
  EXPECT_EQ(Ticks(), 1u);
  EXPECT_FALSE(Has(Lines(), u"DetailViewProc"));
}

TEST_F(DetailViewTest, AnotherProgramsDialogIsNeverChosen) {
  Open();
  View(u"Beach.jpg");
  // A "dialog" window of another program, above the gallery's.
  DWORD other = cesim::host::CreateProcess(u"\\Windows\\Other.exe");
  ASSERT_NE(other, 0u);
  ASSERT_TRUE(cesim::host::ActAs(other));
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"DIALOG";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND foreign = CreateWindowExW(0, u"DIALOG", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                                 nullptr);
  ASSERT_TRUE(cesim::host::ActAs(process_));
  ASSERT_NE(foreign, nullptr);
  ASSERT_TRUE(SetWindowPos(foreign, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  Wait(100);
  EXPECT_TRUE(Hooked());
  EXPECT_EQ(GetWindowLongPtrW(foreign, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(DefWindowProcW));
  DestroyWindow(foreign);
}

}  // namespace
}  // namespace frame_test

namespace frame_test {
namespace {

// In a picker the detail view has no owner and outlives the frame: while it is
// still hooked the module must stay loaded.
TEST_F(DetailViewTest, AHookedDetailViewKeepsTheModuleLoaded) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"FILEPICKER";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND picker = CreateWindowExW(0, u"FILEPICKER", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(picker, nullptr);
  Open(u"", picker);
  View(u"Beach.jpg");
  Wait(100);
  ASSERT_TRUE(Hooked());
  HWND detail = gallery_.detailView();
  DestroyWindow(picker);  // the frame, its record and the list view go
  ASSERT_TRUE(IsWindow(detail));
  host_->SetSite(nullptr);
  host_->ReleaseSiteObject();
  EXPECT_EQ(host_->CanUnloadNow(), S_FALSE);
  DestroyWindow(detail);
  EXPECT_EQ(host_->CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace frame_test

namespace frame_test {
namespace {

// A detail view of the gallery's own program whose class is spelt "Dialog":
// the search ignores letter case.  Its procedure answers 77 to everything it
// does not know, so that what the hook answers itself shows.
std::vector<UINT> g_dialogSaw;
LRESULT CALLBACK CapitalDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER) {
    g_dialogSaw.push_back(msg);
    return 77;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(DetailViewTest, ADialogSpeltWithCapitalDIsHookedAndAnswers1125Itself) {
  g_dialogSaw.clear();
  WNDCLASSW wc = {};
  wc.lpfnWndProc = CapitalDialogProc;
  wc.lpszClassName = u"Dialog";
  ASSERT_NE(RegisterClassW(&wc), 0);
  Open();
  HWND view = CreateWindowExW(0, u"Dialog", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                              nullptr);
  ASSERT_NE(view, nullptr);
  std::u16string path = Picture(u"Beach.jpg");
  SendMessageW(gallery_.frame(), WM_COMMAND, 4012, reinterpret_cast<LPARAM>(path.c_str()));
  Wait(100);
  ASSERT_NE(GetWindowLongPtrW(view, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(CapitalDialogProc));
  EXPECT_EQ(Ticks(), 1u);

  // Other messages reach the view's own procedure with its answer.
  EXPECT_EQ(SendMessageW(view, WM_USER + 5, 0, 0), 77);
  // 40041 raises the switch; the posted 1125 lowers it and is answered 0 by the hook.
  SendMessageW(view, WM_COMMAND, 40041, 0);
  EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), std::optional<DWORD>(1u));
  Pump();
  EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), std::optional<DWORD>(0u));
  SetDword(kOemKey, u"DisableCamera", 1);
  EXPECT_EQ(SendMessageW(view, kDetailCameraDone, 0, 0), 0);
  EXPECT_EQ(GetDword(kOemKey, u"DisableCamera"), std::optional<DWORD>(0u));
  EXPECT_EQ(g_dialogSaw, std::vector<UINT>{WM_USER + 5});
  DestroyWindow(view);
}

}  // namespace
}  // namespace frame_test
