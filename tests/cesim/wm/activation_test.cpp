// Activation across threads (each device program is its own thread): what the
// thread that loses the foreground and the one that gains it hear, in order,
// and what SetFocus and SetActiveWindow activate.  The expected orders are
// those desktop Win32 shows (tests/cesim/wm/activationprobe.cpp under Wine).
#include "WmFixture.h"

#include <deque>

using namespace wmtest;

namespace {

std::mutex g_heardMutex;
std::vector<Received> g_heard;

// Desktop Win32's WM_ACTIVATEAPP, which Windows CE does not support: recorded
// so that the tests see that the device never sends it.
constexpr UINT kActivateApp = 0x001C;

// Records the activation and focus messages of every window, from any thread.
LRESULT CALLBACK ActivationProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ACTIVATE || m == kActivateApp || m == WM_SETFOCUS || m == WM_KILLFOCUS || m == WM_DESTROY) {
    std::lock_guard<std::mutex> g(g_heardMutex);
    // WM_ACTIVATE: the state only (the high word is the minimized flag).
    g_heard.push_back(Received{h, m, m == WM_ACTIVATE ? LOWORD(w) : w, l});
  }
  return DefWindowProcW(h, m, w, l);
}

// What the windows in `of` heard, in order, and forgets it (an empty list:
// forgets everything).  Other threads' windows may hear things meanwhile;
// what they heard stays for them.
std::vector<Received> TakeHeard(std::initializer_list<HWND> of) {
  std::lock_guard<std::mutex> g(g_heardMutex);
  std::vector<Received> out, kept;
  for (const Received &h : g_heard) {
    bool mine = of.size() == 0;
    for (HWND w : of)
      if (h.hwnd == w) mine = true;
    (mine ? out : kept).push_back(h);
  }
  g_heard.swap(kept);
  return out;
}

LPARAM L(HWND h) { return reinterpret_cast<LPARAM>(h); }
WPARAM W(HWND h) { return reinterpret_cast<WPARAM>(h); }

class ActivationTest : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ActivationProc;
    wc.hInstance = instance_;
    wc.lpszClassName = u"Activation";
    ASSERT_NE(RegisterClassW(&wc), 0);
    std::lock_guard<std::mutex> g(g_heardMutex);
    g_heard.clear();
  }
  HWND Make(DWORD style, HWND parentOrOwner, RECT r = {0, 0, 240, 320}) {
    return CreateWindowExW(0, u"Activation", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parentOrOwner, nullptr, instance_, nullptr);
  }
  // The gallery: a frame with its list, and the detail view (owned by the
  // frame) active with the focus.
  void MakeGallery() {
    frame_ = Make(WS_VISIBLE, nullptr);
    list_ = Make(WS_CHILD | WS_VISIBLE, frame_, {0, 20, 240, 300});
    SetFocus(list_);
    detail_ = Make(WS_POPUP | WS_VISIBLE, frame_);
    SetFocus(detail_);
    Pump();
  }
  // The camera program shows its window and takes the foreground.
  HWND StartCamera(Program &camera) {
    HWND cb = nullptr;
    camera.Run([&] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = ActivationProc;
      wc.lpszClassName = u"CameraWindow";
      RegisterClassW(&wc);
      cb = CreateWindowExW(0, u"CameraWindow", u"Camera", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                           nullptr);
      SetForegroundWindow(cb);
    });
    return cb;
  }
  HWND frame_ = nullptr, list_ = nullptr, detail_ = nullptr;
};

TEST_F(ActivationTest, AnotherProgramTakingTheForegroundDeactivatesTheThreadAndGivingItBackReactivates) {
  MakeGallery();
  Program camera;
  TakeHeard({});
  HWND cb = StartCamera(camera);
  ASSERT_NE(cb, nullptr);
  // The camera's thread becomes active: nothing of the gallery's windows in
  // lParam (another program's window is never named).
  std::vector<Received> expected = {{cb, WM_ACTIVATE, WA_ACTIVE, 0},
                                 {cb, WM_SETFOCUS, 0, 0}};
  std::vector<Received> heard = TakeHeard({cb});
  EXPECT_EQ(heard, expected);
  // The gallery's thread hears it when it next retrieves messages: its active
  // window is deactivated and its focus window loses the focus; the frame
  // hears nothing (no WM_ACTIVATEAPP on the device).
  Pump();
  expected = {{detail_, WM_ACTIVATE, WA_INACTIVE, 0},
              {detail_, WM_KILLFOCUS, 0, 0}};
  EXPECT_EQ(TakeHeard({frame_, list_, detail_}), expected);
  EXPECT_EQ(GetForegroundWindow(), cb);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);

  // The camera closes: the detail view (the topmost window left) is activated
  // again and takes the focus back through DefWindowProc.
  camera.Run([&] { DestroyWindow(cb); });
  expected = {{cb, WM_ACTIVATE, WA_INACTIVE, 0},
              {cb, WM_KILLFOCUS, 0, 0},
              {cb, WM_DESTROY, 0, 0}};
  EXPECT_EQ(TakeHeard({cb}), expected);
  Pump();
  expected = {{detail_, WM_ACTIVATE, WA_ACTIVE, 0},
              {detail_, WM_SETFOCUS, 0, 0}};
  EXPECT_EQ(TakeHeard({frame_, list_, detail_}), expected);
  EXPECT_EQ(GetForegroundWindow(), detail_);
  EXPECT_EQ(GetActiveWindow(), detail_);
  EXPECT_EQ(GetFocus(), detail_);
}

TEST_F(ActivationTest, AnOwnedWindowOfAnotherProgramGoingBringsItsOwnerToTheTop) {
  // A picker's frame, another program's window in front of it, then a system
  // dialog owned by the frame, in the foreground.  When the dialog goes, its
  // owner is activated in the foreground and, as Windows CE's SetActiveWindow
  // does for an application in the foreground, brought to the top: in front of
  // the other program's window, which it uncovers.  (Wine activates the owner
  // but leaves the z-order: ownerprobe.expected.)
  HWND frame = Make(WS_VISIBLE, nullptr);
  HWND list = Make(WS_CHILD | WS_VISIBLE, frame, {0, 20, 240, 300});
  Program quickDial, gwes;
  HWND front = nullptr, dialog = nullptr;
  quickDial.Run([&] {
    front = Make(WS_VISIBLE, nullptr);
    SetForegroundWindow(front);
  });
  gwes.Run([&] { dialog = Make(WS_POPUP | WS_VISIBLE, frame, {20, 100, 220, 200}); });
  Pump();
  ASSERT_EQ(GetForegroundWindow(), dialog);
  ASSERT_EQ(GetWindow(dialog, GW_HWNDNEXT), front);
  Pump();
  RECT dirty;
  ASSERT_FALSE(GetUpdateRect(list, &dirty, FALSE));
  gwes.Run([&] { DestroyWindow(dialog); });
  // The frame's list, under the other program's window until now, is to be
  // painted: all of it (a child of the window raised, too).
  ASSERT_TRUE(GetUpdateRect(list, &dirty, FALSE));
  EXPECT_EQ(dirty.right - dirty.left, 240);
  EXPECT_EQ(dirty.bottom - dirty.top, 280);
  Pump();
  EXPECT_EQ(GetForegroundWindow(), frame);
  EXPECT_EQ(GetActiveWindow(), frame);
  EXPECT_EQ(GetWindow(frame, GW_HWNDFIRST), frame);
  EXPECT_EQ(GetWindow(frame, GW_HWNDNEXT), front);
  quickDial.Run([&] { DestroyWindow(front); });
}

LRESULT CALLBACK DetailProc(HWND h, UINT m, WPARAM w, LPARAM l);
HWND g_list;

// The gallery's detail view: gives the focus back to the list as it goes.
LRESULT CALLBACK DetailProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LRESULT r = ActivationProc(h, m, w, l);
  if (m == WM_DESTROY) SetFocus(g_list);
  return r;
}

TEST_F(ActivationTest, SetFocusInABackgroundThreadActivatesTheTopLevelWindowInsideTheThread) {
  MakeGallery();
  Program camera;
  HWND cb = StartCamera(camera);
  Pump();
  TakeHeard({});
  // The inactive detail view closes; its SetFocus of the list activates the
  // frame for the gallery's thread, which becomes active again on its own.
  // The camera stays in the foreground and on top.
  g_list = list_;
  SetWindowLongPtrW(detail_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(DetailProc));
  DestroyWindow(detail_);
  std::vector<Received> expected = {{detail_, WM_DESTROY, 0, 0},
                                 {frame_, WM_ACTIVATE, WA_ACTIVE, 0},
                                 {frame_, WM_SETFOCUS, 0, 0},
                                 {frame_, WM_KILLFOCUS, W(list_), 0},
                                 {list_, WM_SETFOCUS, W(frame_), 0}};
  EXPECT_EQ(TakeHeard({frame_, list_, detail_, cb}), expected);
  EXPECT_EQ(GetActiveWindow(), frame_);
  EXPECT_EQ(GetFocus(), list_);
  EXPECT_EQ(GetForegroundWindow(), cb);
  EXPECT_EQ(GetWindow(frame_, GW_HWNDFIRST), cb);
  // SetActiveWindow in the background stays inside the thread too.
  HWND other = Make(WS_POPUP, nullptr, {0, 0, 50, 50});
  EXPECT_EQ(SetActiveWindow(other), frame_);
  expected = {{frame_, WM_ACTIVATE, WA_INACTIVE, L(other)},
              {other, WM_ACTIVATE, WA_ACTIVE, L(frame_)},
              {list_, WM_KILLFOCUS, W(other), 0},
              {other, WM_SETFOCUS, W(list_), 0}};
  EXPECT_EQ(TakeHeard({frame_, list_, other, cb}), expected);
  EXPECT_EQ(GetForegroundWindow(), cb);
  SetActiveWindow(frame_);
  SetFocus(list_);
  TakeHeard({});

  // The camera closes: the foreground comes to the gallery's frame, which is
  // already its thread's active window: nothing more to tell it.
  camera.Run([&] { DestroyWindow(cb); });
  Pump();
  EXPECT_EQ(TakeHeard({frame_, list_, other}), std::vector<Received>{});
  EXPECT_EQ(GetForegroundWindow(), frame_);
  EXPECT_EQ(GetFocus(), list_);
}

TEST_F(ActivationTest, WithinTheForegroundThreadActivationMoves) {
  // SetFocus of a child of an inactive top-level window activates that
  // window first (its DefWindowProc takes the focus, then the child gets it);
  // SetActiveWindow between the thread's windows.
  MakeGallery();
  HWND child = Make(WS_CHILD | WS_VISIBLE, frame_, {0, 0, 10, 10});
  TakeHeard({});
  // It answers the focus window just before the child got it.
  EXPECT_EQ(SetFocus(child), frame_);
  std::vector<Received> expected = {{detail_, WM_ACTIVATE, WA_INACTIVE, L(frame_)},
                                 {frame_, WM_ACTIVATE, WA_ACTIVE, L(detail_)},
                                 {detail_, WM_KILLFOCUS, W(frame_), 0},
                                 {frame_, WM_SETFOCUS, W(detail_), 0},
                                 {frame_, WM_KILLFOCUS, W(child), 0},
                                 {child, WM_SETFOCUS, W(frame_), 0}};
  EXPECT_EQ(TakeHeard({frame_, detail_, child, list_}), expected);
  EXPECT_EQ(GetForegroundWindow(), frame_);
  EXPECT_EQ(GetWindow(frame_, GW_HWNDFIRST), frame_);
  EXPECT_EQ(SetActiveWindow(detail_), frame_);
  expected = {{frame_, WM_ACTIVATE, WA_INACTIVE, L(detail_)},
              {detail_, WM_ACTIVATE, WA_ACTIVE, L(frame_)},
              {child, WM_KILLFOCUS, W(detail_), 0},
              {detail_, WM_SETFOCUS, W(child), 0}};
  EXPECT_EQ(TakeHeard({frame_, detail_, child, list_}), expected);
  EXPECT_EQ(GetForegroundWindow(), detail_);
}

TEST_F(ActivationTest, ABackgroundThreadTakingTheForegroundSwitchesInsideItself) {
  // SetForegroundWindow from the gallery's thread while the camera has the
  // foreground: the camera's thread stops being active; the gallery's thread
  // already has an active window, so it only moves among its own windows.
  MakeGallery();
  Program camera;
  HWND cb = StartCamera(camera);
  Pump();
  SetFocus(list_);  // activates the frame inside the thread
  TakeHeard({});
  ASSERT_TRUE(SetForegroundWindow(detail_));
  std::vector<Received> expected = {{frame_, WM_ACTIVATE, WA_INACTIVE, L(detail_)},
                                 {detail_, WM_ACTIVATE, WA_ACTIVE, L(frame_)},
                                 {list_, WM_KILLFOCUS, W(detail_), 0},
                                 {detail_, WM_SETFOCUS, W(list_), 0}};
  EXPECT_EQ(TakeHeard({frame_, list_, detail_}), expected);
  camera.Run([] {});
  expected = {{cb, WM_ACTIVATE, WA_INACTIVE, 0},
              {cb, WM_KILLFOCUS, 0, 0}};
  EXPECT_EQ(TakeHeard({cb}), expected);
  EXPECT_EQ(GetForegroundWindow(), detail_);
  camera.Run([&] { DestroyWindow(cb); });
}

TEST_F(ActivationTest, DestroyingTheOwnerOfTheActiveWindowHidesItBeforeItsOwnedWindowsGo) {
  // The gallery closes with its detail view open: the frame leaves the screen
  // first, so the detail view's end (hidden, it gives up the activation)
  // finds no window of the gallery to activate; the frame is never active
  // again while it goes.
  MakeGallery();
  TakeHeard({});
  ASSERT_TRUE(DestroyWindow(frame_));
  std::vector<Received> expected = {{detail_, WM_ACTIVATE, WA_INACTIVE, 0},
                                 {detail_, WM_KILLFOCUS, 0, 0},
                                 {detail_, WM_DESTROY, 0, 0},
                                 {frame_, WM_DESTROY, 0, 0},
                                 {list_, WM_DESTROY, 0, 0}};
  EXPECT_EQ(TakeHeard({frame_, list_, detail_}), expected);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
}

// The focus a window of the thread finds with GetFocus while it hears of its
// deactivation, and the messages of a child being hidden.
HWND g_focusAtInactive = reinterpret_cast<HWND>(-1);
LRESULT CALLBACK FocusKeepingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ACTIVATE && LOWORD(w) == WA_INACTIVE) g_focusAtInactive = GetFocus();
  if (m == WM_SHOWWINDOW || m == WM_WINDOWPOSCHANGED) {
    std::lock_guard<std::mutex> g(g_heardMutex);
    g_heard.push_back(Received{h, m, 0, 0});
  }
  return ActivationProc(h, m, w, l);
}

TEST_F(ActivationTest, AThreadLosingTheForegroundStillHasItsFocusWhileItsActiveWindowHearsOfIt) {
  // As a program saves its focus on WM_ACTIVATE (WA_INACTIVE) to give it
  // back on its next activation (Win32 under Wine: GetFocus there answers
  // the focus window, in the following WM_KILLFOCUS null).
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FocusKeepingProc;
  wc.hInstance = instance_;
  wc.lpszClassName = u"FocusKeeping";
  ASSERT_NE(RegisterClassW(&wc), 0);
  frame_ = CreateWindowExW(0, u"FocusKeeping", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, instance_, nullptr);
  list_ = Make(WS_CHILD | WS_VISIBLE, frame_, {0, 20, 240, 300});
  SetFocus(list_);
  Pump();
  Program camera;
  HWND cb = StartCamera(camera);
  ASSERT_NE(cb, nullptr);
  Pump();
  EXPECT_EQ(g_focusAtInactive, list_);
  EXPECT_EQ(GetFocus(), nullptr);
  camera.Run([&] { DestroyWindow(cb); });
  Pump();
  // The frame is activated again; giving the focus back is the program's.
  EXPECT_EQ(GetActiveWindow(), frame_);
  EXPECT_EQ(GetFocus(), frame_);
}

TEST_F(ActivationTest, HidingTheFocusedChildGivesTheFocusToItsParent) {
  // Win32 under Wine: WM_SHOWWINDOW, WM_WINDOWPOSCHANGED, then the focus
  // moves to the parent as when the child is destroyed.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = FocusKeepingProc;
  wc.hInstance = instance_;
  wc.lpszClassName = u"FocusKeeping";
  ASSERT_NE(RegisterClassW(&wc), 0);
  frame_ = Make(WS_VISIBLE, nullptr);
  list_ = CreateWindowExW(0, u"FocusKeeping", u"", WS_CHILD | WS_VISIBLE, 0, 20, 240, 280, frame_, nullptr, instance_,
                          nullptr);
  SetFocus(list_);
  Pump();
  TakeHeard({});
  ShowWindow(list_, SW_HIDE);
  std::vector<Received> expected = {{list_, WM_SHOWWINDOW, 0, 0},
                                 {list_, WM_WINDOWPOSCHANGED, 0, 0},
                                 {list_, WM_KILLFOCUS, W(frame_), 0},
                                 {frame_, WM_SETFOCUS, W(list_), 0}};
  EXPECT_EQ(TakeHeard({frame_, list_}), expected);
  EXPECT_EQ(GetFocus(), frame_);
}

}  // namespace
