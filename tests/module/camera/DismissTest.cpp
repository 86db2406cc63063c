// Dialog dismissal: which top-level windows get the marked OK command.
#include "CameraDevice.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace galvex_test {
namespace {

// Every WM_COMMAND a test dialog received, by window.
std::map<HWND, std::vector<WPARAM>> g_commands;
std::mutex g_commandsMutex;
// A window that the next dialog's OK destroys as well.
HWND g_destroyWithOk = nullptr;

// A dialog that closes on IDOK, as the device's dialogs do.
LRESULT CALLBACK ClosingDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    {
      std::lock_guard<std::mutex> lock(g_commandsMutex);
      g_commands[hwnd].push_back(wParam);
    }
    if (LOWORD(wParam) == IDOK) {
      if (g_destroyWithOk != nullptr) {
        DestroyWindow(g_destroyWithOk);
        g_destroyWithOk = nullptr;
      }
      DestroyWindow(hwnd);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// A dialog that ignores every command but notes it.
LRESULT CALLBACK StubbornDialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    std::lock_guard<std::mutex> lock(g_commandsMutex);
    g_commands[hwnd].push_back(wParam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class DismissTest : public CameraDevice {
 protected:
  void SetUp() override {
    CameraDevice::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_commandsMutex);
      g_commands.clear();
    }
    g_destroyWithOk = nullptr;
    LoadProbe();
    gwes_ = Process(u"\\windows\\gwes.exe");
    other_ = Process(u"\\Windows\\Notes.exe");
    frame_ = Make(process_, u"PimgFrame");
  }
  std::vector<WPARAM> CommandsOf(HWND w) {
    std::lock_guard<std::mutex> lock(g_commandsMutex);
    auto it = g_commands.find(w);
    return it == g_commands.end() ? std::vector<WPARAM>() : it->second;
  }
  size_t CommandCount() {
    std::lock_guard<std::mutex> lock(g_commandsMutex);
    size_t n = 0;
    for (auto &kv : g_commands) n += kv.second.size();
    return n;
  }
  // A top-level dialog; its procedure is set on the window, since all
  // "Dialog" windows of a process share one class.
  HWND Dialog(DWORD pid, const std::u16string &cls = u"Dialog", HWND owner = nullptr,
              WNDPROC proc = ClosingDialogProc) {
    HWND w = Make(pid, cls, owner, false, u"", proc);
    SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
    return w;
  }

  DWORD gwes_ = 0, other_ = 0;
  HWND frame_ = nullptr;
};

const WPARAM kDismiss = 0xABCD0001;

TEST_F(DismissTest, OwnDialogsGetOneMarkedOkAndClose) {
  HWND a = Dialog(process_);
  HWND b = Dialog(process_, u"Dialog", frame_);
  HWND stubborn = Dialog(process_, u"Dialog", nullptr, StubbornDialogProc);
  dismissDialogs_(frame_);
  EXPECT_EQ(CommandsOf(a), std::vector<WPARAM>{kDismiss});
  EXPECT_EQ(CommandsOf(b), std::vector<WPARAM>{kDismiss});
  EXPECT_FALSE(IsWindow(a));
  EXPECT_FALSE(IsWindow(b));
  // One that ignores the command stays open, having had it once.
  EXPECT_EQ(CommandsOf(stubborn), std::vector<WPARAM>{kDismiss});
  EXPECT_TRUE(IsWindow(stubborn));
  EXPECT_TRUE(IsWindow(frame_));
}

TEST_F(DismissTest, OnlyDialogsOfTheOwnProgramCount) {
  HWND lower = Dialog(process_, u"dialog");                 // the class test keeps letter case
  HWND theirs = Dialog(other_);                             // another program's
  HWND system = Dialog(gwes_, u"Dialog", frame_);           // a system dialog over the gallery
  HWND foreign = Dialog(gwes_, u"Dialog", Make(other_, u"NotesFrame"));
  HWND orphan = Dialog(gwes_);                              // a system dialog without owner
  HWND child = Make(process_, u"Dialog", frame_, true, u"", ClosingDialogProc);  // not top-level
  dismissDialogs_(frame_);
  EXPECT_TRUE(CommandsOf(lower).empty());
  EXPECT_TRUE(CommandsOf(theirs).empty());
  EXPECT_EQ(CommandsOf(system), std::vector<WPARAM>{kDismiss});
  EXPECT_FALSE(IsWindow(system));
  EXPECT_TRUE(CommandsOf(foreign).empty());
  EXPECT_TRUE(CommandsOf(orphan).empty());
  EXPECT_TRUE(CommandsOf(child).empty());
  EXPECT_EQ(CommandCount(), 1u);
}

TEST_F(DismissTest, TheOwnProgramIsComparedWithLetterCase) {
  // The same program file in other letters is another program here.
  const DWORD upper = Process(u"\\WINDOWS\\PIMG.EXE");
  HWND d = Dialog(upper);
  dismissDialogs_(frame_);
  EXPECT_TRUE(CommandsOf(d).empty());
}

TEST_F(DismissTest, NoDialogNoCommand) {
  dismissDialogs_(frame_);
  EXPECT_EQ(CommandCount(), 0u);
}

TEST_F(DismissTest, WindowsDestroyedDuringTheRunAreSkipped) {
  // Each new top-level window goes on top, so `later` is reached after `first`.
  HWND later = Dialog(process_);
  HWND first = Dialog(process_);
  g_destroyWithOk = later;
  dismissDialogs_(frame_);
  EXPECT_EQ(CommandsOf(first), std::vector<WPARAM>{kDismiss});
  EXPECT_TRUE(CommandsOf(later).empty());
  EXPECT_FALSE(IsWindow(later));
}

TEST_F(DismissTest, ADialogOfAnotherThreadHasHandledItWhenTheRunEnds) {
  std::mutex m;
  std::condition_variable cv;
  HWND dialog = nullptr;
  bool quit = false;
  const DWORD self = process_;
  std::thread t([&] {
    cesim::host::ActAs(self);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ClosingDialogProc;
    wc.lpszClassName = u"Dialog";
    RegisterClassW(&wc);
    // Not shown: showing it would activate it, which sends the gallery's
    // window a message that this test's main thread is not there to handle.
    HWND d = CreateWindowExW(0, u"Dialog", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    {
      std::lock_guard<std::mutex> lock(m);
      dialog = d;
    }
    cv.notify_all();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    std::lock_guard<std::mutex> lock(m);
    quit = true;
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return dialog != nullptr; });
  }
  const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  dismissDialogs_(frame_);
  EXPECT_EQ(CommandsOf(dialog), std::vector<WPARAM>{kDismiss});
  EXPECT_FALSE(IsWindow(dialog));
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
  t.join();
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace galvex_test
