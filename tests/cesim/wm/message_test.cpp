// Messages: retrieval order, sending across threads, timers on the virtual
// clock, dispatch rules and synthetic input.
#include "WmFixture.h"

using namespace wmtest;

namespace {

// Handles sent messages from other threads until `done` holds, without
// retrieving anything else.
template <class Pred>
void HandleSentUntil(Pred done) {
  // PeekMessageW runs the window procedures of waiting sent messages before it looks for a posted
  // one, so the loop needs no dispatch. The one-message range and PM_NOREMOVE leave the queue as
  // it was. The loop spins until `done` holds, so a sent message or another thread must make it
  // true.
  MSG m;
  while (!done()) PeekMessageW(&m, nullptr, WM_APP + 100, WM_APP + 100, PM_NOREMOVE);
}

TEST_F(WmTest, RetrievalOrderIsSentPostedInputQuitPaintTimer) {
  HWND h = Top(WS_VISIBLE, nullptr, RECT{0, 0, 100, 100});  // shown: needs painting
  Pump();
  Log().clear();
  ASSERT_TRUE(InvalidateRect(h, nullptr, TRUE));
  ASSERT_EQ(SetTimer(h, 1, 10, nullptr), 1u);
  // Puts the clock exactly at the timer's 10 ms, so WM_TIMER is due before the input, the posted
  // message and the quit are made.
  cesim::host::AdvanceClock(10);
  ASSERT_TRUE(cesim::host::Tap(5, 5));
  ASSERT_TRUE(PostMessageW(h, WM_USER, 1, 0));
  PostQuitMessage(3);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    SendMessageW(h, WM_USER + 2, 0, 0);
    sent = true;
  });
  // This has to come before the join: SendMessageW in the other thread returns only once this
  // thread has run the window procedure, so joining first would leave both waiting.
  HandleSentUntil([&] { return sent.load(); });
  sender.join();

  std::vector<UINT> retrieved;
  MSG m;
  // PeekMessageW answers TRUE for WM_QUIT as well, so the loop goes on past it to the paint and
  // the timer. The limit of 10 ends the loop if WM_PAINT keeps coming back.
  while (retrieved.size() < 10 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    retrieved.push_back(m.message);
    if (m.message == WM_QUIT) {
      EXPECT_EQ(m.wParam, 3u);
    }
    DispatchMessageW(&m);
    // A timer repeats until it is killed; without this a later interval could add a second
    // WM_TIMER.
    if (m.message == WM_TIMER) KillTimer(h, 1);
  }
  // Nearly the reverse of how they were made: the window was invalidated first and the timer set
  // next, yet they come last, and the posted WM_USER overtakes the earlier tap.
  std::vector<UINT> expected = {WM_USER, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_QUIT, WM_PAINT, WM_TIMER};
  EXPECT_EQ(retrieved, expected);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front().msg, static_cast<UINT>(WM_USER + 2));  // handled before anything was retrieved
}

// The next message of a modal loop (the scroll bar's, a menu's, the live
// window's): WM_QUIT ends the loop and is passed on, with its code, to the
// program's own loop; a GetMessageW that fails (-1) ends it and passes on
// nothing.
TEST_F(WmTest, AModalLoopPassesWmQuitOnButNotAFailure) {
  HWND h = Top(0);
  MSG m;
  ASSERT_TRUE(PostMessageW(h, WM_USER, 1, 0));
  ASSERT_TRUE(cesim::host::NextModalMessage(&m));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));

  PostQuitMessage(7);
  EXPECT_FALSE(cesim::host::NextModalMessage(&m));
  // Taking WM_QUIT out of the queue also matters for the last check below, which expects to find
  // none.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(m.wParam, 7u);

  EXPECT_FALSE(cesim::host::NextModalMessage(nullptr));  // GetMessageW answers -1
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(WmTest, PostedMessageWaitsForRetrievalSentIsImmediate) {
  HWND h = Top(0);
  Log().clear();
  ASSERT_TRUE(PostMessageW(h, WM_USER, 7, 8));
  EXPECT_TRUE(Log().empty());
  // The window procedure runs inside this call, so WM_USER + 1 is logged while the earlier WM_USER
  // still waits in the queue.
  EXPECT_EQ(SendMessageW(h, WM_USER + 1, 0, 0), 0);
  ASSERT_EQ(Log().size(), 1u);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.lParam, 8);
  DispatchMessageW(&m);
  Order expected = {{h, WM_USER + 1}, {h, WM_USER}};
  EXPECT_EQ(OrderOf(Log().Messages()), expected);
}

TEST_F(WmTest, MessagesOfADestroyedWindowStayQueuedButAreNotDispatched) {
  HWND h = Top(0);
  ASSERT_TRUE(PostMessageW(h, WM_USER, 0, 0));
  ASSERT_TRUE(DestroyWindow(h));
  // Drops what the destruction itself logged, so the check at the end sees only what dispatching
  // adds.
  Log().clear();
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, h);
  // Cleared so that the error read below can only come from DispatchMessageW.
  SetLastError(0);
  EXPECT_EQ(DispatchMessageW(&m), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(Log().empty());
}

// ---- sending across threads --------------------------------------------------------------

// A thread with a window and a message loop.
class UiThread {
 public:
  explicit UiThread(WNDPROC proc) {
    thread_ = std::thread([this, proc] {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = proc;
      wc.lpszClassName = u"UiThreadWindow";
      RegisterClassW(&wc);
      HWND h = CreateWindowExW(0, u"UiThreadWindow", nullptr, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      {
        // Both fields are set under one lock, so whoever sees hwnd_ set can rely on threadId_ too.
        std::lock_guard<std::mutex> g(mu_);
        hwnd_ = h;
        threadId_ = GetCurrentThreadId();
      }
      cv_.notify_all();
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      // A window can be destroyed only by the thread that created it, so this is done here after
      // the loop and not in the destructor.
      DestroyWindow(h);
    });
    // Waiting here lets hwnd() and threadId() read without the lock: the thread doesn't write
    // either field again.
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return hwnd_ != nullptr; });
  }
  ~UiThread() {
    // GetMessageW answers 0 for WM_QUIT, which ends the loop. The join then keeps the members
    // alive until the thread has finished with them.
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD threadId() const { return threadId_; }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
  std::thread thread_;
};

// Atomic because the window's thread writes it and the test's thread reads it.
std::atomic<DWORD> g_ranOn;
// Set before the UiThread starts and changed only after the send has returned, so UiProc doesn't
// read it during a change.
HWND g_callBack;

LRESULT CALLBACK UiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    g_ranOn = GetCurrentThreadId();
    // Ask the sender's window while the sender waits for this answer.
    LRESULT r = g_callBack ? SendMessageW(g_callBack, WM_USER + 1, 0, 0) : 0;
    // With w = 21 and no window to ask this gives 42; with w = 1 and Answer5 behind g_callBack it
    // gives 2 + 5 = 7.
    return static_cast<LRESULT>(w) * 2 + r;
  }
  if (m == WM_COPYDATA) {
    const COPYDATASTRUCT *cds = reinterpret_cast<const COPYDATASTRUCT *>(l);
    return cds ? static_cast<LRESULT>(cds->cbData) : -1;
  }
  return DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK Answer5(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) return 5;
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WmTest, SendToAnotherThreadRunsThereAndWaits) {
  g_callBack = nullptr;
  UiThread ui(UiProc);
  EXPECT_EQ(SendMessageW(ui.hwnd(), WM_USER, 21, 0), 42);
  EXPECT_EQ(g_ranOn.load(), ui.threadId());
  EXPECT_NE(ui.threadId(), GetCurrentThreadId());
  // cbData is 3, the letters without the terminating zero, and UiProc answers with that count.
  COPYDATASTRUCT cds = {1, 3, const_cast<char *>("abc")};
  EXPECT_EQ(SendMessageW(ui.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), 3);
}

TEST_F(WmTest, SenderHandlesMessagesSentToItWhileWaiting) {
  HWND mine = Top(0);
  SetWindowLongPtrW(mine, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Answer5));
  g_callBack = mine;
  UiThread ui(UiProc);
  // UiProc sends back to `mine` before it answers. If this thread didn't handle sent messages
  // while waiting, the two threads would wait for each other forever.
  EXPECT_EQ(SendMessageW(ui.hwnd(), WM_USER, 1, 0), 2 + 5);
  g_callBack = nullptr;
}

TEST_F(WmTest, ActivationDoesNotWaitForABusyThread) {
  std::mutex mu;
  std::condition_variable cv;
  HWND theirs = nullptr;
  bool release = false;
  std::atomic<int> deactivated{0};
  std::thread t([&] {
    HWND h = Top(WS_VISIBLE);  // becomes the foreground window
    {
      std::lock_guard<std::mutex> g(mu);
      theirs = h;
    }
    cv.notify_all();
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return release; });  // busy: retrieves nothing meanwhile
    // The lock is needed only for `release`; messages are handled without holding it.
    lk.unlock();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    for (const Received &r : Log().Messages())
      if (r.hwnd == h && r.msg == WM_ACTIVATE && LOWORD(r.wParam) == WA_INACTIVE) ++deactivated;
    DestroyWindow(h);
  });
  {
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [&] { return theirs != nullptr; });
  }
  ASSERT_EQ(GetForegroundWindow(), theirs);
  // The other thread is still blocked, since `release` is set only further down; an activation
  // that waited for its answer would hang here.
  HWND mine = Top(WS_VISIBLE);  // takes the foreground without waiting for the other thread
  EXPECT_EQ(GetForegroundWindow(), mine);
  {
    std::lock_guard<std::mutex> g(mu);
    // Cleared while the other thread is still held, so the one WA_INACTIVE it counts is handled
    // after its release.
    Log().clear();
    release = true;
  }
  cv.notify_all();
  t.join();
  EXPECT_EQ(deactivated.load(), 1);
}

// ---- timers ----------------------------------------------------------------------------------

TEST_F(WmTest, TimerFiresWhenTheVirtualClockPassesIt) {
  HWND h = Top(0);
  ASSERT_EQ(SetTimer(h, 7, 100, nullptr), 7u);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // 99 of the 100 ms: one short of due. The next step of 1 reaches it exactly.
  cesim::host::AdvanceClock(99);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  cesim::host::AdvanceClock(1);
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.wParam, 7u);
  // One message however far the clock jumped; the next is an interval later.
  cesim::host::AdvanceClock(1000);
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  cesim::host::AdvanceClock(100);
  // PM_NOREMOVE leaves the message waiting, so that KillTimer has one to take away.
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  // KillTimer takes the waiting WM_TIMER away too.
  EXPECT_TRUE(KillTimer(h, 7));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_FALSE(KillTimer(h, 7));
}

TEST_F(WmTest, SetTimerAgainRestartsIt) {
  HWND h = Top(0);
  SetTimer(h, 1, 100, nullptr);
  cesim::host::AdvanceClock(60);
  // The new interval counts from 60, so the timer is due at 160 and not at 100: at 120 there is
  // nothing yet, and 40 more brings it.
  SetTimer(h, 1, 100, nullptr);
  cesim::host::AdvanceClock(60);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  cesim::host::AdvanceClock(40);
  EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

std::vector<UINT_PTR> g_timerCalls;
void CALLBACK OnTimer(HWND, UINT msg, UINT_PTR id, DWORD) {
  if (msg == WM_TIMER) g_timerCalls.push_back(id);
}

TEST_F(WmTest, GetMessageWaitsForATimerAndDispatchCallsItsProcedure) {
  g_timerCalls.clear();
  // Without a window the id passed in is ignored and a new one is returned; that id is what
  // OnTimer receives and what KillTimer needs.
  UINT_PTR id = SetTimer(nullptr, 0, 50, OnTimer);
  ASSERT_NE(id, 0u);
  DWORD start = GetTickCount();
  MSG m;
  // Nothing else is waiting: the wait lets the virtual clock run to the timer.
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_GE(GetTickCount() - start, 50u);
  // The message has no window; DispatchMessageW calls the timer procedure carried in lParam.
  DispatchMessageW(&m);
  EXPECT_EQ(g_timerCalls, std::vector<UINT_PTR>{id});
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WmTest, DispatchCallsOnlyProceduresOfLiveTimers) {
  g_timerCalls.clear();
  HWND h = Top(0);
  Log().clear();
  // The lParam is no procedure of a running timer, so dispatch must not call it; the message goes
  // to the window procedure like an ordinary one.
  ASSERT_TRUE(PostMessageW(h, WM_TIMER, 3, static_cast<LPARAM>(0x12345678)));
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  DispatchMessageW(&m);
  EXPECT_TRUE(g_timerCalls.empty());
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].msg, static_cast<UINT>(WM_TIMER));
}

// ---- input ------------------------------------------------------------------------------------

TEST_F(WmTest, TapGoesToTheDeepestWindowInClientCoordinates) {
  // The offsets add up: the list starts at screen 0,26 and the overlay at 52,128. The tap at
  // 62,138 is therefore 10,10 in the overlay, and the one at 10,30 is 10,4 in the list.
  HWND frame = Top(WS_VISIBLE, nullptr, RECT{0, 26, 240, 294});
  HWND list = Child(frame, 12, RECT{0, 0, 240, 268});
  HWND overlay = Child(list, -1, RECT{52, 102, 148, 178});
  // Covers the second tap's point, but its style of 0 lacks WS_VISIBLE, so the search for the
  // window passes over it.
  HWND hidden = Child(list, -1, RECT{0, 0, 50, 50}, 0);
  (void)hidden;
  Pump();
  Log().clear();
  ASSERT_TRUE(cesim::host::Tap(62, 138));
  ASSERT_TRUE(cesim::host::Tap(10, 30));  // under the hidden window: the list
  Pump();
  std::vector<Received> got = Only({WM_LBUTTONDOWN, WM_LBUTTONUP});
  Order expected = {
      {overlay, WM_LBUTTONDOWN}, {overlay, WM_LBUTTONUP}, {list, WM_LBUTTONDOWN}, {list, WM_LBUTTONUP}};
  ASSERT_EQ(OrderOf(got), expected);
  EXPECT_EQ(got[0].lParam, MAKELPARAM(10, 10));
  EXPECT_EQ(got[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(got[2].lParam, MAKELPARAM(10, 4));
}

TEST_F(WmTest, TapOutsideTheScreenGoesNowhere) {
  Top();
  Pump();
  Log().clear();
  EXPECT_FALSE(cesim::host::Tap(-1, 10));
  EXPECT_FALSE(cesim::host::Tap(10, -5));
  // The screen is 240 wide, so 239 is the last column and 240 the first one outside.
  EXPECT_FALSE(cesim::host::Tap(240, 10));
  EXPECT_FALSE(cesim::host::Tap(-32768, -32768));
  EXPECT_EQ(Pump(), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(WmTest, KeyGoesToTheFocusAndTranslatesToACharacter) {
  HWND frame = Top();
  HWND edit = Child(frame, 1);
  SetFocus(edit);
  Pump();
  Log().clear();
  ASSERT_TRUE(cesim::host::PressKey('A'));
  Pump();
  Order expected = {{edit, WM_KEYDOWN}, {edit, WM_CHAR}, {edit, WM_KEYUP}};
  ASSERT_EQ(OrderOf(Log().Messages()), expected);
  // 'A' is the virtual key code; with no Shift held it gives the small letter.
  EXPECT_EQ(Log()[1].wParam, static_cast<WPARAM>(u'a'));
}

}  // namespace
