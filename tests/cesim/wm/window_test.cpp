// Windows and classes: creation and destruction order, relations, window
// longs and subclassing, errors on destroyed windows, text and positions.
#include "WmFixture.h"

using namespace wmtest;

namespace {

// ---- creation and destruction -------------------------------------------------------

TEST_F(WmTest, CreateSendsCreateSizeMoveThenShowsAndActivates) {
  HWND h = Top(WS_VISIBLE, nullptr, RECT{10, 20, 110, 220});
  ASSERT_NE(h, nullptr);
  // Showing goes through SetWindowPos as on the desktop: activation, the
  // background erased at once, then WM_WINDOWPOSCHANGED.
  Order expected = {{h, WM_CREATE},   {h, WM_SIZE},       {h, WM_MOVE},
                                    {h, WM_SHOWWINDOW}, {h, WM_ACTIVATE}, {h, WM_SETFOCUS},
                                    {h, WM_ERASEBKGND}, {h, WM_WINDOWPOSCHANGED}};
  EXPECT_EQ(OrderOf(Log().Messages()), expected);
  // The indices are places in the order just compared. Entry 1 is WM_SIZE with 110 - 10 = 100 by
  // 220 - 20 = 200, and entry 2 is WM_MOVE with the top left corner 10, 20.
  EXPECT_EQ(Log()[1].lParam, MAKELPARAM(100, 200));
  EXPECT_EQ(Log()[2].lParam, MAKELPARAM(10, 20));
  EXPECT_EQ(GetForegroundWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  EXPECT_TRUE(IsWindowVisible(h));
}

// Each window is destroyed before the next is made, so a handle given out twice would fail the
// insert into the set. The upper bound matters to code that keeps a handle in 32 bits.
TEST_F(WmTest, HandlesFitIn32BitsAndAreNeverReused) {
  std::set<uintptr_t> seen;
  for (int i = 0; i < 200; ++i) {
    HWND h = Top(0);
    ASSERT_NE(h, nullptr);
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    EXPECT_LE(v, 0xFFFFFFFFu);
    EXPECT_TRUE(seen.insert(v).second);
    ASSERT_TRUE(DestroyWindow(h));
  }
}

// What ProbeProc notes during a destruction: order takes the windows as their WM_DESTROY arrives,
// and all must be filled in beforehand. allExisted turns false for good as soon as one window of
// all is found gone.
struct DestroyProbe {
  std::vector<HWND> order;
  std::vector<HWND> all;
  bool allExisted = true;
};
// Points to a local of the running test, so it has to be reset before that test returns. While it
// is null, ProbeProc just passes messages on.
DestroyProbe *g_probe;

LRESULT CALLBACK ProbeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_DESTROY && g_probe) {
    g_probe->order.push_back(h);
    // Checks the whole family at each WM_DESTROY, so the last one proves that no window was freed
    // before all had been told.
    for (HWND x : g_probe->all) g_probe->allExisted = g_probe->allExisted && IsWindow(x);
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WmTest, DestroyTellsParentBeforeChildrenWhileAllExistThenFreesAll) {
  HWND frame = Top();
  HWND a = Child(frame, 1);
  HWND a1 = Child(a, 11);
  HWND b = Child(frame, 2);
  DestroyProbe probe;
  probe.all = {frame, a, a1, b};
  g_probe = &probe;
  for (HWND h : probe.all) SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ProbeProc));
  ASSERT_TRUE(DestroyWindow(frame));
  g_probe = nullptr;
  // b was made last, so it is on top of a in the z-order.
  std::vector<HWND> expected = {frame, b, a, a1};
  // The walk goes down a whole branch before the next sibling: a1 comes right after its parent a,
  // and both come after b.
  EXPECT_EQ(probe.order, expected);
  EXPECT_TRUE(probe.allExisted);
  for (HWND h : probe.all) EXPECT_FALSE(IsWindow(h));
}

// An owned window goes before its owner, the reverse of a child, which hears WM_DESTROY after its
// parent.
TEST_F(WmTest, DestroyTakesOwnedWindowsFirst) {
  HWND owner = Top();
  HWND owned = Top(WS_VISIBLE, owner);
  Log().clear();
  ASSERT_TRUE(DestroyWindow(owner));
  Order expected = {{owned, WM_DESTROY}, {owner, WM_DESTROY}};
  EXPECT_EQ(OrderOf(Only({WM_DESTROY})), expected);
  EXPECT_FALSE(IsWindow(owned));
}

LRESULT CALLBACK RefuseCreateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Returning -1 makes CreateWindowExW destroy the window and answer null. The message is answered
  // before RecordingProc sees it, so WM_CREATE is missing from the log.
  if (m == WM_CREATE) return -1;
  return RecordingProc(h, m, w, l);
}

TEST_F(WmTest, CreateFailsWhenWmCreateRefuses) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RefuseCreateProc;
  wc.hInstance = instance_;
  wc.lpszClassName = u"Refuser";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND h = CreateWindowExW(0, u"Refuser", nullptr, WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, instance_, nullptr);
  EXPECT_EQ(h, nullptr);
  // A single entry also proves that no size, move or show message follows the refusal, although
  // WS_VISIBLE was asked for.
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].msg, WM_DESTROY);
  EXPECT_FALSE(IsWindow(Log()[0].hwnd));
}

TEST_F(WmTest, CreateErrors) {
  // One reset is enough for this test: each check expects a code different from the one before, so
  // a stale error cannot satisfy it.
  SetLastError(0);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 1, 1, nullptr, nullptr, instance_, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowExW(0, u"Recorder", nullptr, WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, instance_, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
  EXPECT_EQ(Child(reinterpret_cast<HWND>(0x1234), 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Every call on a destroyed window fails with ERROR_INVALID_WINDOW_HANDLE.
TEST_F(WmTest, CallsOnDestroyedWindowFail) {
  HWND h = Top();
  ASSERT_TRUE(DestroyWindow(h));
  WCHAR buf[32];
  RECT r;
  POINT pt = {0, 0};
  // Each call is wrapped to answer a LONG_PTR, so that BOOL, LONG and handle results can all be
  // compared with 0. The lambdas hold references to h, buf, r and pt, which have to live as long
  // as the table.
  struct Case {
    const char *name;
    std::function<LONG_PTR()> call;
  } cases[] = {
      {"GetWindowLongW", [&] { return LONG_PTR(GetWindowLongW(h, GWL_WNDPROC)); }},
      {"SetWindowLongW", [&] { return LONG_PTR(SetWindowLongW(h, GWL_USERDATA, 5)); }},
      {"GetWindowLongPtrW", [&] { return GetWindowLongPtrW(h, GWL_USERDATA); }},
      {"SetWindowLongPtrW", [&] { return SetWindowLongPtrW(h, GWL_WNDPROC, LONG_PTR(RecordingProc)); }},
      {"SendMessageW", [&] { return LONG_PTR(SendMessageW(h, WM_USER, 0, 0)); }},
      {"PostMessageW", [&] { return LONG_PTR(PostMessageW(h, WM_USER, 0, 0)); }},
      {"GetParent", [&] { return LONG_PTR(GetParent(h)); }},
      {"GetWindow", [&] { return LONG_PTR(GetWindow(h, GW_CHILD)); }},
      {"GetClassNameW", [&] { return LONG_PTR(GetClassNameW(h, buf, 32)); }},
      {"GetWindowTextW", [&] { return LONG_PTR(GetWindowTextW(h, buf, 32)); }},
      {"GetWindowThreadProcessId", [&] { return LONG_PTR(GetWindowThreadProcessId(h, nullptr)); }},
      {"GetClientRect", [&] { return LONG_PTR(GetClientRect(h, &r)); }},
      {"ClientToScreen", [&] { return LONG_PTR(ClientToScreen(h, &pt)); }},
      {"SetWindowPos", [&] { return LONG_PTR(SetWindowPos(h, nullptr, 0, 0, 1, 1, SWP_NOZORDER)); }},
      {"ShowWindow", [&] { return LONG_PTR(ShowWindow(h, SW_SHOW)); }},
      {"DestroyWindow", [&] { return LONG_PTR(DestroyWindow(h)); }},
      {"SetTimer", [&] { return LONG_PTR(SetTimer(h, 1, 100, nullptr)); }},
  };
  for (const Case &c : cases) {
    // Every case expects the same error code, so without this reset a call that sets no error
    // would pass on the code left by the previous one.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << c.name;
  }
  EXPECT_FALSE(IsWindow(h));
}

TEST_F(WmTest, OnlyTheCreatingThreadMayDestroy) {
  HWND h = Top(0);
  BOOL result = TRUE;
  DWORD err = 0;
  std::thread t([&] {
    result = DestroyWindow(h);
    // The last error is kept per thread, so it has to be read here and not after the join.
    err = GetLastError();
  });
  t.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(IsWindow(h));
}

TEST_F(WmTest, WindowsOfAnEndedThreadGoWithIt) {
  HWND frame = Top(0);
  HWND theirs = nullptr, theirChild = nullptr;
  std::thread t([&] {
    theirs = Top(0);
    theirChild = Child(theirs, 1);
  });
  // The windows are not destroyed explicitly; once join returns the thread has ended, and that
  // alone must have removed them. The frame belongs to the test's own thread and stays.
  t.join();
  EXPECT_FALSE(IsWindow(theirs));
  EXPECT_FALSE(IsWindow(theirChild));
  EXPECT_TRUE(IsWindow(frame));
  SetLastError(0);
  EXPECT_EQ(SendMessageW(theirs, WM_USER, 0, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// ---- relations ---------------------------------------------------------------------

TEST_F(WmTest, ParentIsParentForChildrenAndOwnerForTopLevel) {
  HWND frame = Top();
  HWND child = Child(frame, 1);
  HWND owned = Top(0, frame);
  HWND lone = Top(0);
  EXPECT_EQ(GetParent(child), frame);
  EXPECT_EQ(GetParent(owned), frame);
  // A window without parent or owner answers null, which is not a failure. The value 77 must
  // survive, so that a caller can tell this null from an error.
  SetLastError(77);
  EXPECT_EQ(GetParent(lone), nullptr);
  EXPECT_EQ(GetLastError(), 77u);
  EXPECT_EQ(GetWindow(owned, GW_OWNER), frame);
  // A child has a parent but no owner, so GW_OWNER answers null where GetParent answers the frame.
  EXPECT_EQ(GetWindow(child, GW_OWNER), nullptr);
  // The list view of the gallery is a grandchild of the frame.
  HWND list = Child(child, 12);
  EXPECT_EQ(GetParent(GetParent(list)), frame);
}

TEST_F(WmTest, SiblingsFollowTheZOrder) {
  HWND frame = Top();
  HWND a = Child(frame, 1);
  HWND b = Child(frame, 2);
  HWND c = Child(frame, 3);
  // New children go on top, so the walk from GW_CHILD runs from the last made to the first: c, b,
  // a.
  EXPECT_EQ(GetWindow(frame, GW_CHILD), c);
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(a, GW_HWNDPREV), b);
  EXPECT_EQ(GetWindow(a, GW_HWNDFIRST), c);
  EXPECT_EQ(GetWindow(c, GW_HWNDLAST), a);
  // The flags leave position and size alone, so the zeros are ignored and just the z-order
  // changes, to a, c, b.
  ASSERT_TRUE(SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(frame, GW_CHILD), a);
  SetLastError(0);
  EXPECT_EQ(GetWindow(a, 99), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_GW_COMMAND));
  EXPECT_EQ(GetDlgItem(frame, 2), b);
  EXPECT_EQ(GetDlgCtrlID(b), 2);
  EXPECT_TRUE(IsChild(frame, b));
  // The relation has a direction: a parent is not a child of its child.
  EXPECT_FALSE(IsChild(b, frame));
}

// The sibling order after many moves behind other windows (the same one over
// and over, so that the room between neighbours runs out), to the top, to the
// bottom, and destruction: the walk both ways and hit-testing follow it.
TEST_F(WmTest, SiblingOrderHoldsThroughManyInsertAfterMoves) {
  HWND frame = Top();
  // The expected order, kept beside the real one. moveAfter applies each move to both, and check
  // compares them.
  std::vector<HWND> order;  // topmost first
  // Each new child is placed on top, so the model inserts at the front as well.
  for (int i = 0; i < 30; ++i) order.insert(order.begin(), Child(frame, i + 1));
  // Walks the siblings from the top by GW_HWNDNEXT and from the bottom by GW_HWNDPREV, since a
  // fault could show in one direction alone. The hit test counts on each child covering the point
  // 10, 10, so that the topmost one must answer.
  auto check = [&](const char *step) {
    SCOPED_TRACE(step);
    std::vector<HWND> forward, backward;
    for (HWND h = GetWindow(frame, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) forward.push_back(h);
    // Guards order.front() on the next line. A failed ASSERT here leaves the lambda, not the whole
    // test.
    ASSERT_FALSE(order.empty());
    for (HWND h = GetWindow(order.front(), GW_HWNDLAST); h; h = GetWindow(h, GW_HWNDPREV)) backward.push_back(h);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, order);
    EXPECT_EQ(backward, order);
    EXPECT_EQ(ChildWindowFromPoint(frame, POINT{10, 10}), order.front());
  };
  // Takes the handles by value, since callers pass elements of order and the vector is changed
  // inside. w and after must differ: w is erased first, so after could no longer be found.
  auto moveAfter = [&](HWND w, HWND after) {
    ASSERT_TRUE(SetWindowPos(w, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    order.erase(std::find(order.begin(), order.end(), w));
    // HWND_TOP and HWND_BOTTOM are special values that are not in the vector, so they are dealt
    // with before the search for a sibling.
    if (after == HWND_TOP) order.insert(order.begin(), w);
    else if (after == HWND_BOTTOM) order.push_back(w);
    else order.insert(std::find(order.begin(), order.end(), after) + 1, w);
  };
  // Each window from the bottom in turn goes right behind the topmost one.
  HWND anchor = order.front();
  // Each move goes between the anchor and the window moved just before, so all 24 squeeze into the
  // same place. With children numbered 0 (top) to 29, the result is 0, 6, 7 up to 29, then 1 to 5.
  for (int i = 0; i < 24; ++i) moveAfter(order.back(), anchor);
  check("behind the same window");
  // ... and right behind the one above it (no change), the last one, itself.
  moveAfter(order[5], order[4]);
  // The window goes behind the last one and becomes the new bottom.
  moveAfter(order[3], order.back());
  check("behind neighbours");
  unsigned seed = 7;
  for (int i = 0; i < 200; ++i) {
    // A small generator with a fixed start value, so that a failure repeats with the same 200
    // moves. Unsigned arithmetic wraps by definition, and the two picks below use different bits
    // of the value.
    seed = seed * 1103515245u + 12345u;
    HWND w = order[(seed >> 8) % order.size()];
    HWND after = order[(seed >> 16) % order.size()];
    // A window cannot be put behind itself in moveAfter, so equal picks become a move to the top
    // or the bottom.
    if (after == w) after = (seed & 1) ? HWND_TOP : HWND_BOTTOM;
    moveAfter(w, after);
  }
  check("random moves");
  for (int i = 0; i < 10; ++i) {
    // Steps of 7 spread the destroyed windows over the list: index 0 first, then 7 of the
    // remaining 29, then 14 of 28.
    HWND gone = order[(i * 7) % order.size()];
    ASSERT_TRUE(DestroyWindow(gone));
    order.erase(std::find(order.begin(), order.end(), gone));
  }
  // Moves right after the destructions, to see that the neighbours of the vanished windows were
  // joined up again.
  moveAfter(order[2], order[1]);
  moveAfter(order.back(), order[0]);
  check("after destruction");
  // A window that is not a sibling is refused and changes nothing.
  HWND stranger = Child(order.front(), 99);
  SetLastError(0);
  // stranger is a child of the topmost sibling, so it sits one level below order[3] and cannot
  // serve as its neighbour. The check that follows proves the order was left alone.
  EXPECT_FALSE(SetWindowPos(order[3], stranger, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  check("refused");
  // Top-level windows: the same walk, from the topmost down.
  HWND t1 = Top(), t2 = Top(), t3 = Top();
  // Before the move the order from the top is t3, t2, t1, frame; after it, t2, t1, t3, frame.
  ASSERT_TRUE(SetWindowPos(t3, t1, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_EQ(GetWindow(t2, GW_HWNDNEXT), t1);
  EXPECT_EQ(GetWindow(t1, GW_HWNDNEXT), t3);
  EXPECT_EQ(GetWindow(t3, GW_HWNDNEXT), frame);
  EXPECT_EQ(GetWindow(frame, GW_HWNDPREV), t3);
  EXPECT_EQ(GetWindow(frame, GW_HWNDFIRST), t2);
}

// The lParam carries the address of the vector to fill. Returning false at 100 windows ends an
// enumeration that would otherwise go round without end.
BOOL CALLBACK CollectTopLevel(HWND h, LPARAM l) {
  auto *v = reinterpret_cast<std::vector<HWND> *>(l);
  v->push_back(h);
  return v->size() < 100;
}

// Counts its calls and asks to stop at once. EnumWindows then answers FALSE itself, which the test
// checks along with the count of 1.
BOOL CALLBACK StopAtFirst(HWND, LPARAM l) {
  ++*reinterpret_cast<int *>(l);
  return FALSE;
}

TEST_F(WmTest, EnumWindowsGivesTopLevelWindowsFromTheTop) {
  HWND first = Top();
  // A child in the tree, which must not turn up in the list of top-level windows.
  Child(first, 1);
  HWND second = Top();
  HWND third = Top(0);  // made hidden: still listed, at the top of the z-order
  std::vector<HWND> seen;
  EXPECT_TRUE(EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&seen)));
  std::vector<HWND> expected = {third, second, first};
  EXPECT_EQ(seen, expected);
  int calls = 0;
  EXPECT_FALSE(EnumWindows(StopAtFirst, reinterpret_cast<LPARAM>(&calls)));
  EXPECT_EQ(calls, 1);
  // Class name and title are matched without regard to letter case. All three windows fit, and the
  // topmost is found even though it is hidden.
  EXPECT_EQ(FindWindowW(u"RECORDER", nullptr), third);
  EXPECT_EQ(FindWindowW(nullptr, u"TOP"), third);
  EXPECT_EQ(FindWindowW(u"Other", nullptr), nullptr);
}

TEST_F(WmTest, WindowKnowsItsThreadAndProcess) {
  HWND h = Top(0);
  DWORD pid = 0;
  // The answer is the thread; the process is written through the pointer. Both must be the ones
  // the test itself runs as.
  EXPECT_EQ(GetWindowThreadProcessId(h, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, process_);
  EXPECT_EQ(pid, GetCurrentProcessId());
}

// ---- classes -------------------------------------------------------------------------

TEST_F(WmTest, ClassRegistrationRules) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = instance_;
  // Differs from the name already registered in letter case alone, which is enough to collide.
  wc.lpszClassName = u"RECORDER";
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  wc.lpszClassName = nullptr;
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HWND h = Top(0);
  // A class cannot be removed while a window of it exists, so the window has to be destroyed
  // before the later calls can get past this error.
  EXPECT_FALSE(UnregisterClassW(u"Recorder", instance_));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  ASSERT_TRUE(DestroyWindow(h));
  // The instance is part of the lookup: with a null one the class is not found, though it is still
  // registered.
  EXPECT_FALSE(UnregisterClassW(u"Recorder", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  // The successful removal comes last because the steps above need the class. Afterwards Top
  // cannot make a window any more.
  EXPECT_TRUE(UnregisterClassW(u"recorder", instance_));
  EXPECT_EQ(Top(0), nullptr);
}

TEST_F(WmTest, ClassNameIsCopiedWithinTheBuffer) {
  HWND h = Top(0);
  WCHAR buf[16];
  // The answer counts the characters without the terminating null: "Recorder" gives 8.
  EXPECT_EQ(GetClassNameW(h, buf, 16), 8);
  EXPECT_EQ(std::u16string(buf), u"Recorder");
  // A marker just past the four characters the next call may write. Three letters and the null
  // fill indexes 0 to 3, so the marker must survive.
  buf[4] = u'x';
  EXPECT_EQ(GetClassNameW(h, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"Rec");
  EXPECT_EQ(buf[4], u'x');
  EXPECT_EQ(GetClassNameW(h, buf, 0), 0);
}

TEST_F(WmTest, ClassesBelongToTheirProcessSystemClassesToAll) {
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  // The class of the fixture's windows was registered by the first process, so Top fails while the
  // test acts as the other one.
  EXPECT_EQ(Top(0), nullptr);
  WNDCLASSW wc = {};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = u"SysTestClass";
  // Registered while acting as the other process, yet both processes make a window of it below.
  ASSERT_NE(cesim::host::RegisterSystemClass(wc), 0);
  HWND h = CreateWindowExW(0, u"systestclass", nullptr, 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(h, nullptr);
  ASSERT_TRUE(cesim::host::ActAs(process_));
  HWND mine = CreateWindowExW(0, u"SysTestClass", nullptr, 0, 0, 0, 5, 5, nullptr, nullptr, instance_, nullptr);
  EXPECT_NE(mine, nullptr);
  // Two windows of the class still exist at this point, one in each process. Removal succeeds only
  // after both are gone.
  EXPECT_FALSE(cesim::host::UnregisterSystemClass(u"SysTestClass"));
  // Each window is destroyed while acting as the process that made it, hence the switch between
  // the two calls.
  DestroyWindow(mine);
  ASSERT_TRUE(cesim::host::ActAs(other));
  DestroyWindow(h);
  EXPECT_TRUE(cesim::host::UnregisterSystemClass(u"SysTestClass"));
  ASSERT_TRUE(cesim::host::ActAs(process_));
}

// Two programs register one name in different letter case (as in
// classnameprobe.expected, which is what Win32 did): a program reads its own
// class as it spelt it, the other's as the name's atom is spelt, which is the
// spelling of the first registration still held.
TEST_F(WmTest, AnotherProgramsClassReadsAsItsAtomIsSpelt) {
  // b is not constant: a later step ends that process and stores the id of its successor. The
  // lambdas capture by reference and so work with the new id.
  DWORD a = process_, b = cesim::host::CreateProcess(u"\\windows\\b.exe");
  HWND wa = nullptr, wb = nullptr;
  std::u16string classA, classB;
  ATOM first = 0;
  auto act = [&](DWORD who) { ASSERT_TRUE(cesim::host::ActAs(who)); };
  // Registers the class as the given process, makes one window of it, and keeps the window and the
  // spelling for drop. The atom is returned so that the second step can compare it with the first
  // registration's.
  auto make = [&](DWORD who, const char16_t *name) {
    act(who);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = name;
    ATOM atom = RegisterClassW(&wc);
    EXPECT_NE(atom, 0);
    HWND w = CreateWindowExW(0, name, nullptr, WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    (who == a ? wa : wb) = w;
    (who == a ? classA : classB) = name;
    return atom;
  };
  // The window goes first, because a class that still has windows cannot be unregistered. The
  // handle is then cleared, which makes read answer "-".
  auto drop = [&](DWORD who) {
    act(who);
    HWND &w = who == a ? wa : wb;
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_TRUE(UnregisterClassW((who == a ? classA : classB).c_str(), nullptr));
    w = nullptr;
  };
  // Reads the class name of w while acting as who, since the spelling depends on the reader. "-"
  // stands for a window that does not exist at that step.
  auto read = [&](DWORD who, HWND w) -> std::u16string {
    if (!w) return u"-";
    act(who);
    WCHAR buf[32] = {};
    GetClassNameW(w, buf, 32);
    return buf;
  };
  struct Case {
    const char *step;
    std::function<void()> act;
    // The reader comes first in each name and the window's owner last: bReadsA is what process b
    // reads from the window of a.
    const char16_t *aReadsA, *bReadsA, *aReadsB, *bReadsB;
  };
  // The steps are cumulative. Each one starts from the registrations the previous one left, so
  // they cannot be reordered or run alone.
  const Case cases[] = {
      {"A registers \"pane\"", [&] { first = make(a, u"pane"); }, u"pane", u"pane", u"-", u"-"},
      {"B registers \"Pane\", one atom with A's", [&] { EXPECT_EQ(make(b, u"Pane"), first); }, u"pane", u"pane",
       u"pane", u"Pane"},
      {"A's class goes: B's still holds the atom as it was spelt", [&] { drop(a); }, u"-", u"-", u"pane",
       u"Pane"},
      {"B's class goes, B registers \"PANE\": a new spelling",
       [&] {
         // With A's class already gone, this drops the last registration of the name. The next one
         // therefore sets the spelling afresh, and both processes read "PANE".
         drop(b);
         make(b, u"PANE");
       },
       u"-", u"-", u"PANE", u"PANE"},
      {"A registers \"pane\" again", [&] { make(a, u"pane"); }, u"pane", u"PANE", u"PANE", u"PANE"},
      {"A's class goes, B ends with its class, a new B registers \"Pane\"",
       [&] {
         // B's process is ended without unregistering its class, so this step also shows that a
         // process's end releases its hold on the name. The test acts as A while B is ended.
         drop(a);
         act(a);
         cesim::host::EndProcess(b);
         b = cesim::host::CreateProcess(u"\\windows\\b.exe");
         make(b, u"Pane");
       },
       u"-", u"-", u"Pane", u"Pane"},
      // The window manager holds the system's dialog class name from boot on.
      {"A registers \"dialog\"", [&] { make(a, u"dialog"); }, u"dialog", u"Dialog", u"Pane", u"Pane"},
  };
  for (const Case &c : cases) {
    // Names the step in any failure below, since the four comparisons are the same lines for every
    // case.
    SCOPED_TRACE(c.step);
    c.act();
    EXPECT_EQ(read(a, wa), c.aReadsA);
    EXPECT_EQ(read(b, wa), c.bReadsA);
    EXPECT_EQ(read(a, wb), c.aReadsB);
    EXPECT_EQ(read(b, wb), c.bReadsB);
  }
  // FindWindowW takes either spelling; the class the window was made of decides.
  act(b);
  // The test acts as b here, so this finds a window of another process, and in a third spelling of
  // the name.
  EXPECT_EQ(FindWindowW(u"DIALOG", nullptr), wa);
  EXPECT_EQ(FindWindowW(u"pane", nullptr), wb);
  act(a);
}

TEST_F(WmTest, EndingAProcessTakesItsWindowsAlong) {
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Plain";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND h = CreateWindowExW(0, u"Plain", nullptr, 0, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  // Switches back first, so that the test is not acting as the process it is about to end. The
  // window is not destroyed explicitly.
  ASSERT_TRUE(cesim::host::ActAs(process_));
  cesim::host::EndProcess(other);
  EXPECT_FALSE(IsWindow(h));
}

// ---- window longs and subclassing -----------------------------------------------------------

std::vector<std::string> *g_chain;

LRESULT CALLBACK Outer(HWND h, UINT m, WPARAM w, LPARAM l);
LRESULT CALLBACK Inner(HWND h, UINT m, WPARAM w, LPARAM l);
// The procedures that Inner and Outer pass messages on to. Each has to be set before a message
// reaches its hook, which holds in the tests because no message is sent between installing a hook
// and storing the value.
WNDPROC g_beforeInner, g_beforeOuter;

// Notes its name on the way in and adds 10 on the way out, so that the chain shows the order of
// calls and the result shows who took part.
LRESULT CALLBACK Inner(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) g_chain->push_back("inner");
  return CallWindowProcW(g_beforeInner, h, m, w, l) + (m == WM_USER ? 10 : 0);
}

LRESULT CALLBACK Outer(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) g_chain->push_back("outer");
  return CallWindowProcW(g_beforeOuter, h, m, w, l) + (m == WM_USER ? 100 : 0);
}

// The end of the chain: it answers WM_USER itself with 7 and passes nothing further on.
LRESULT CALLBACK Answer7(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    g_chain->push_back("base");
    return 7;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(WmTest, SubclassChainWithPointerSizedCalls) {
  std::vector<std::string> chain;
  g_chain = &chain;
  HWND h = Top(0);
  SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Answer7));
  // SetWindowLongPtrW answers the procedure it replaces, which is the one the new hook must call
  // next.
  g_beforeInner = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Inner)));
  g_beforeOuter = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Outer)));
  EXPECT_EQ(g_beforeInner, Answer7);
  EXPECT_EQ(g_beforeOuter, Inner);
  // 7 from Answer7, plus 10 from Inner, plus 100 from Outer: 117 shows that each ran exactly once.
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 117);
  std::vector<std::string> expected = {"outer", "inner", "base"};
  EXPECT_EQ(chain, expected);
  // Unhooking puts the previous procedure back and answers the one replaced.
  EXPECT_EQ(SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(g_beforeOuter)),
            reinterpret_cast<LONG_PTR>(Outer));
  chain.clear();
  // With Outer unhooked, 7 + 10 remains.
  EXPECT_EQ(SendMessageW(h, WM_USER, 0, 0), 17);
}

TEST_F(WmTest, ThirtyTwoBitProcedureValuesRoundTrip) {
  std::vector<std::string> chain;
  g_chain = &chain;
  HWND h = Top(0);
  SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Answer7));
  // A 32-bit value that stands for the procedure. It need not be the address itself, so the test
  // asks just that it is not zero, stays the same and is accepted back.
  LONG base = GetWindowLongW(h, GWL_WNDPROC);
  ASSERT_NE(base, 0);
  EXPECT_EQ(GetWindowLongW(h, GWL_WNDPROC), base);  // the same procedure, the same value
  // The 32-bit value works wherever the device accepts a procedure.
  EXPECT_EQ(CallWindowProcW(reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(base)), h, WM_USER, 0, 0), 7);
  SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Inner));
  // Set by hand, since Inner was installed without keeping the answer. Inner is still installed
  // when the test ends, so later messages to this window depend on it.
  g_beforeInner = Answer7;
  // Installs Answer7 by its 32-bit value and receives the one for Inner. The pointer-sized read
  // below must give the real address again.
  LONG inner = SetWindowLongW(h, GWL_WNDPROC, base);
  EXPECT_NE(inner, 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(Answer7));
  EXPECT_EQ(SetWindowLongW(h, GWL_WNDPROC, inner), base);
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(Inner));
  // A null procedure is not called; the answer is simply 0.
  EXPECT_EQ(CallWindowProcW(nullptr, h, WM_USER, 0, 0), 0);
  SetLastError(0);
  EXPECT_EQ(SetWindowLongW(h, GWL_WNDPROC, static_cast<LONG>(0xFFFFFFF0u)), 0);  // no such handle
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(WmTest, SetWindowLongKeepsLastErrorWhenThePreviousValueWasZero) {
  HWND h = Top(0);
  // Zero is both the failure answer and a possible previous value. The call must leave 1234 in
  // place, so that the caller can tell the two apart.
  SetLastError(1234);
  EXPECT_EQ(SetWindowLongW(h, GWL_USERDATA, 42), 0);
  EXPECT_EQ(GetLastError(), 1234u);
  EXPECT_EQ(SetWindowLongW(h, GWL_USERDATA, -5), 42);
  EXPECT_EQ(GetWindowLongW(h, GWL_USERDATA), -5);
  // The negative 32-bit value is extended with its sign: the pointer-sized read gives -5 and not
  // 0xFFFFFFFB.
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_USERDATA), -5);
  // A pointer does not fit the 32-bit call, which says so instead of cutting it.
  static int object;
  LONG_PTR p = reinterpret_cast<LONG_PTR>(&object);
  SetWindowLongPtrW(h, GWL_USERDATA, p);
  SetLastError(0);
  EXPECT_EQ(GetWindowLongW(h, GWL_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The old pointer could not be returned in 32 bits, so the call fails before it writes; the next
  // line finds the pointer unchanged.
  EXPECT_EQ(SetWindowLongW(h, GWL_USERDATA, 1), 0);
  EXPECT_EQ(GetWindowLongPtrW(h, GWL_USERDATA), p);
}

TEST_F(WmTest, StyleIdAndExtraBytes) {
  HWND frame = Top(WS_VISIBLE);
  HWND child = Child(frame, 12);
  EXPECT_EQ(GetWindowLongW(child, GWL_ID), 12);
  EXPECT_TRUE(GetWindowLongW(child, GWL_STYLE) & WS_CHILD);
  // The cases fit 16 extra bytes. A 32-bit value at 12 ends at 16 and is accepted, and so is a
  // pointer at 8, but a pointer at 12 would end at 20. A pointer at 2 would fit and is still
  // refused, as it is not aligned.
  struct {
    int index;
    bool pointer;
    bool ok;
  } cases[] = {{0, false, true},  {12, false, true}, {14, false, false}, {16, false, false}, {-3, false, false},
               {8, true, true},   {12, true, false}, {2, true, false}};
  for (auto &c : cases) {
    SetLastError(0);
    // Written and read back within the same case, because the ranges overlap: the pointer at 8
    // covers the value at 12. For a refused index the read fails too and gives 0.
    if (c.pointer) SetWindowLongPtrW(frame, c.index, 99); else SetWindowLongW(frame, c.index, 99);
    LONG_PTR v = c.pointer ? GetWindowLongPtrW(frame, c.index) : GetWindowLongW(frame, c.index);
    EXPECT_EQ(v, c.ok ? 99 : 0) << c.index;
    EXPECT_EQ(GetLastError(), c.ok ? 0u : static_cast<DWORD>(ERROR_INVALID_INDEX)) << c.index;
  }
}

TEST_F(WmTest, ProcedureOfAnotherProcessCannotBeReplaced) {
  HWND mine = Top(0);
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  SetLastError(0);
  // Only the replacing is refused. Reading the procedure from the other process still works and
  // shows the original in place.
  EXPECT_EQ(SetWindowLongPtrW(mine, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(Answer7)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(GetWindowLongPtrW(mine, GWL_WNDPROC), reinterpret_cast<LONG_PTR>(RecordingProc));
  ASSERT_TRUE(cesim::host::ActAs(process_));
}

// ---- text -----------------------------------------------------------------------------------

TEST_F(WmTest, WindowText) {
  HWND h = Top(0);
  WCHAR buf[8];
  EXPECT_EQ(GetWindowTextW(h, buf, 8), 3);
  EXPECT_EQ(std::u16string(buf), u"top");
  EXPECT_TRUE(SetWindowTextW(h, u"\\My Documents\\My Pictures"));
  // 25 characters: two backslashes, 12 for "My Documents" and 11 for "My Pictures".
  EXPECT_EQ(GetWindowTextLengthW(h), 25);
  // A buffer of 8 holds 7 characters and the null, so the text is cut and the answer is the length
  // copied, not the full length.
  EXPECT_EQ(GetWindowTextW(h, buf, 8), 7);
  EXPECT_EQ(std::u16string(buf), u"\\My Doc");
  // Another process reads the text without asking the window.
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  EXPECT_EQ(GetWindowTextW(h, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"\\My");
  ASSERT_TRUE(cesim::host::ActAs(process_));
}

// ---- positions, visibility, focus ---------------------------------------------------------------

TEST_F(WmTest, CoordinatesThroughNestedWindows) {
  HWND frame = Top(WS_VISIBLE, nullptr, RECT{0, 26, 240, 294});
  HWND panel = Child(frame, 1, RECT{0, 0, 240, 268});
  HWND list = Child(panel, 12, RECT{0, 0, 240, 268});
  HWND overlay = Child(list, -1, RECT{52, 102, 148, 178});
  POINT pt = {10, 10};
  ASSERT_TRUE(ClientToScreen(overlay, &pt));
  // Offsets add up through the parents: 0 + 52 + 10 = 62 across, and 26 + 102 + 10 = 138 down.
  // Going back to the list takes off just the frame's 26, which gives 112.
  EXPECT_EQ(pt.x, 62);
  EXPECT_EQ(pt.y, 138);
  ASSERT_TRUE(ScreenToClient(list, &pt));
  EXPECT_EQ(pt.x, 62);
  EXPECT_EQ(pt.y, 112);
  RECT r;
  ASSERT_TRUE(GetWindowRect(overlay, &r));
  EXPECT_EQ(r.left, 52);
  // 26 + 102 = 128 at the top and 26 + 178 = 204 at the bottom. The client rectangle further down
  // starts at 0 and has the size alone, 96 by 76.
  EXPECT_EQ(r.top, 128);
  EXPECT_EQ(r.right, 148);
  EXPECT_EQ(r.bottom, 204);
  ASSERT_TRUE(GetClientRect(overlay, &r));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 96);
  EXPECT_EQ(r.bottom, 76);
  POINT s = {100, 150};
  // All four windows contain this point, and the innermost one is the answer.
  EXPECT_EQ(WindowFromPoint(s), overlay);
}

TEST_F(WmTest, SetWindowPosReportsWhatChanged) {
  HWND frame = Top();
  HWND c = Child(frame, 1, RECT{0, 0, 10, 10});
  Log().clear();
  // The size passed is the one the window has, so a move is reported without WM_SIZE and without
  // an erase.
  ASSERT_TRUE(SetWindowPos(c, nullptr, 5, 6, 10, 10, SWP_NOZORDER));
  Order expected = {{c, WM_WINDOWPOSCHANGED}, {c, WM_MOVE}};
  EXPECT_EQ(OrderOf(Log().Messages()), expected);
  Log().clear();
  // The reverse case: the same position with a new size, so WM_MOVE is missing.
  ASSERT_TRUE(MoveWindow(c, 5, 6, 30, 40, TRUE));
  expected = {{c, WM_ERASEBKGND}, {c, WM_WINDOWPOSCHANGED}, {c, WM_SIZE}};  // a resized window is erased at once
  EXPECT_EQ(OrderOf(Log().Messages()), expected);
  EXPECT_EQ(Log()[2].lParam, MAKELPARAM(30, 40));
}

TEST_F(WmTest, ShowWindowAnswersThePreviousVisibility) {
  HWND frame = Top(0);
  HWND c = Child(frame, 1);
  EXPECT_FALSE(IsWindowVisible(c));  // its parent is hidden
  // The answer is the state before the call, not success: FALSE here means the frame was hidden.
  EXPECT_FALSE(ShowWindow(frame, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(c));
  EXPECT_TRUE(ShowWindow(frame, SW_SHOW));
  EXPECT_TRUE(ShowWindow(c, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(c));
  EXPECT_FALSE(ShowWindow(c, SW_HIDE));
}

TEST_F(WmTest, FocusMovesWithMessages) {
  HWND frame = Top();
  HWND a = Child(frame, 1);
  HWND b = Child(frame, 2);
  Log().clear();
  // Showing the frame gave it the focus, so it is the previous holder that SetFocus answers.
  EXPECT_EQ(SetFocus(a), frame);
  EXPECT_EQ(SetFocus(b), a);
  // The window losing the focus is told before the one that gains it.
  Order expected = {{frame, WM_KILLFOCUS}, {a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {b, WM_SETFOCUS}};
  EXPECT_EQ(OrderOf(Log().Messages()), expected);
  EXPECT_EQ(GetFocus(), b);
  // A focused child that is destroyed hears of it and leaves the focus to its parent.
  Log().clear();
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), frame);
  expected = {{b, WM_KILLFOCUS}, {frame, WM_SETFOCUS}, {b, WM_DESTROY}};
  EXPECT_EQ(OrderOf(Only({WM_KILLFOCUS, WM_SETFOCUS, WM_DESTROY})), expected);
}

TEST_F(WmTest, RectangleHelpers) {
  RECT r;
  SetRect(&r, 0, 0, 100, 80);
  InflateRect(&r, -2, -2);
  // The one-element array supplies an address for a temporary rectangle, which lives until the end
  // of this statement.
  EXPECT_TRUE(EqualRect(&r, std::array<RECT, 1>{RECT{2, 2, 98, 78}}.data()));
  OffsetRect(&r, 10, -2);
  EXPECT_EQ(r.left, 12);
  EXPECT_EQ(r.top, 0);
  // After the two steps the rectangle is 12, 0, 108, 76. The first point lies on its left and top
  // edges, which belong to it, the second on its right edge.
  POINT in = {12, 0}, out = {108, 10};
  EXPECT_TRUE(PtInRect(&r, in));
  EXPECT_FALSE(PtInRect(&r, out));  // right edge is outside
  RECT a = {0, 0, 10, 10}, b = {5, 5, 20, 20}, i;
  EXPECT_TRUE(IntersectRect(&i, &a, &b));
  EXPECT_TRUE(EqualRect(&i, std::array<RECT, 1>{RECT{5, 5, 10, 10}}.data()));
  RECT c = {20, 20, 30, 30};
  // a ends at 10 and c begins at 20. i still holds the earlier result, so the emptiness check
  // proves that a failed intersection clears it.
  EXPECT_FALSE(IntersectRect(&i, &a, &c));
  EXPECT_TRUE(IsRectEmpty(&i));
}

}  // namespace

TEST_F(WmTest, DestroyingTheActiveOwnedPopupActivatesAndFocusesItsOwnerFirst) {
  HWND frame = Top();
  HWND list = Child(frame, 1);
  SetFocus(list);
  // Lies above the frame in the z-order, so activation that merely went to the next window down
  // would land here. Scene D3 of win32probe.cpp sets up the same arrangement.
  HWND other = Top(WS_VISIBLE, nullptr, {0, 0, 100, 100});  // another top-level window, above the owner
  HWND popup = Top(WS_POPUP | WS_VISIBLE, frame);
  SetFocus(popup);
  ASSERT_EQ(GetActiveWindow(), popup);
  Log().clear();
  DestroyWindow(popup);
  // The popup reports a position change and hands activation and focus to its owner while it still
  // exists; WM_DESTROY comes last.
  Order expected = {{popup, WM_WINDOWPOSCHANGED}, {popup, WM_ACTIVATE}, {frame, WM_ACTIVATE},
                                    {popup, WM_KILLFOCUS},        {frame, WM_SETFOCUS}, {popup, WM_DESTROY}};
  EXPECT_EQ(OrderOf(Only({WM_WINDOWPOSCHANGED, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS, WM_DESTROY})), expected);
  EXPECT_EQ(GetActiveWindow(), frame);
  // The focus goes to the frame itself and not back to list, which had it before the other windows
  // were made.
  EXPECT_EQ(GetFocus(), frame);
  (void)other;
}
