// Boot and shutdown, processes and threads, handles, paths, clock, critical
// sections, heap, system message texts and the debug port.
#include "KernelDevice.h"

#include "internal/core.h"
#include "files/files_internal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using cesim::host::TakeDebugOutput;

// ---- boot, shutdown and hooks ----------------------------------------------------

std::vector<std::string> g_hookLog;

// The global g_hooks runs this constructor before main, so the hooks are in place for every boot
// in this test program. g_hookLog is defined earlier in the same file and is therefore already
// constructed. Nothing here takes the hooks back, so tests that check nothing about them still
// append to the log.
struct HookRegistration {
  HookRegistration() {
    cesim::RegisterDeviceHooks({[] { g_hookLog.push_back("boot1"); }, [] { g_hookLog.push_back("down1"); }});
    cesim::RegisterDeviceHooks({[] { g_hookLog.push_back("boot2"); }, [] { g_hookLog.push_back("down2"); }});
    // The hook receives just the id and looks it up while the process is ending, so the log shows
    // whether the table entry outlives the hook call.
    cesim::RegisterProcessEndHook([](DWORD id) {
      // the ending process is still there for the hook
      g_hookLog.push_back(cesim::FindProcess(id) ? "end-live" : "end-gone");
    });
  }
} g_hooks;

using Device = KernelDevice;

TEST_F(Device, BootAndShutdownRunTheHooksInOrder) {
  // Tests that ran earlier in the same program may have left entries from their own boots and
  // shutdowns, so the exact comparison below needs an empty log.
  g_hookLog.clear();
  ASSERT_TRUE(Boot());
  EXPECT_TRUE(cesim::host::IsBooted());
  EXPECT_EQ(cesim::DeviceRoot(), root_);
  EXPECT_FALSE(Boot()) << "only one device at a time";
  EXPECT_NE(cesim::host::LastBootError().find("already"), std::string::npos);
  // This one process plus the kernel's own give the two "end-live" entries expected below. Without
  // it there would be one.
  cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  cesim::host::Shutdown();
  EXPECT_FALSE(cesim::host::IsBooted());
  // processes end (newest first, then the kernel) before the parts shut down, newest first
  EXPECT_EQ(g_hookLog, (std::vector<std::string>{"boot1", "boot2", "end-live", "end-live", "down2", "down1"}));
  cesim::host::Shutdown();  // a second shutdown does nothing
  EXPECT_EQ(g_hookLog.size(), 6u);
  // The device stays booted here and the fixture's TearDown shuts it down, which adds further log
  // entries after the last check.
  ASSERT_TRUE(Boot()) << "a device boots again after shutdown";
}

TEST_F(Device, BootRefusesAMissingRoot) {
  // Boot reads root_ when called, so replacing it after SetUp is enough. The path is still under
  // dir_ and its name is the fragment looked for in the error text.
  root_ = dir_ / "nowhere";
  EXPECT_FALSE(Boot());
  EXPECT_NE(cesim::host::LastBootError().find("nowhere"), std::string::npos);
  EXPECT_FALSE(cesim::host::IsBooted());
}

// ---- processes and threads -------------------------------------------------------

TEST_F(Device, ProcessesHaveDeviceLikeIdsAndEachThreadActsAsOne) {
  ASSERT_TRUE(Boot());
  // before any process is created, threads act as the kernel
  EXPECT_EQ(cesim::CurrentProcess()->programPath, u"\\windows\\nk.exe");
  DWORD gallery = cesim::host::CreateProcess(u"\\windows\\pimg.exe");
  DWORD camera = cesim::host::CreateProcess(u"\\windows\\camera.exe");
  EXPECT_NE(gallery, 0u);
  // Ids leave remainder 2 when divided by 4, and the next process is 4 higher, so the remainder
  // carries over: after an id ending in 2, the next ends in 6.
  EXPECT_EQ(gallery % 4, 2u);
  EXPECT_EQ(camera, gallery + 4);
  // a thread that never chose acts as the first process created
  EXPECT_EQ(GetCurrentProcessId(), gallery);
  EXPECT_TRUE(cesim::host::ActAs(camera));
  EXPECT_EQ(GetCurrentProcessId(), camera);
  // 0x12345678 is divisible by 4 while both ids made above leave remainder 2, so it can match
  // neither. The refused call must also leave the earlier choice of camera alone.
  EXPECT_FALSE(cesim::host::ActAs(0x12345678));
  // The new thread starts while this one acts as camera, so reading gallery there shows that the
  // choice is not inherited. join() comes before the reads, which is why plain variables are
  // enough.
  DWORD other = 0, otherThread = 0;
  std::thread([&] {
    other = GetCurrentProcessId();
    otherThread = GetCurrentThreadId();
  }).join();
  EXPECT_EQ(other, gallery) << "the choice is per thread";
  EXPECT_NE(otherThread, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
  EXPECT_NE(GetCurrentThreadId(), 0u);
  // A thread id must not be mistaken for a process id, since both can be passed around as handles.
  EXPECT_EQ(cesim::FindProcess(GetCurrentThreadId()), nullptr);
  // ending a process: threads acting as it fall back to the default
  cesim::host::EndProcess(camera);
  EXPECT_EQ(cesim::FindProcess(camera), nullptr);
  // This thread still had camera chosen when it ended. No new ActAs call is made, so the fallback
  // to gallery has to come from the lookup itself.
  EXPECT_EQ(GetCurrentProcessId(), gallery);
  // The list starts with the kernel and camera has dropped out of it, so the comparison checks
  // both content and order.
  EXPECT_EQ(cesim::ProcessIds(), (std::vector<DWORD>{cesim::KernelProcess()->id, gallery}));
}

TEST_F(Device, ProcessChoiceDoesNotLeakIntoTheNextBoot) {
  ASSERT_TRUE(Boot());
  cesim::host::CreateProcess(u"\\a.exe");
  DWORD b = cesim::host::CreateProcess(u"\\b.exe");
  // The choice of b is deliberately left in place across the shutdown. If it survived, the thread
  // would still be tied to an id from the earlier boot.
  ASSERT_TRUE(cesim::host::ActAs(b));
  cesim::host::Shutdown();
  ASSERT_TRUE(Boot());
  DWORD c = cesim::host::CreateProcess(u"\\c.exe");
  // The first process of the earlier boot had the id b - 4, because ids rise by 4. Getting that
  // value again shows the counter restarted rather than continuing at b + 4.
  EXPECT_EQ(c, b - 4) << "ids start again";
  EXPECT_EQ(cesim::CurrentProcess()->programPath, u"\\c.exe");
}

// ---- handles ------------------------------------------------------------------------

struct Probe : cesim::KernelObject {
  // The counters live outside the object so a test can read them after the object is gone. Closing
  // and deleting are counted apart because a close ends the handle while a held reference may
  // delay the deletion.
  Probe(std::atomic<int> *closes, std::atomic<int> *deletes, bool refuse = false)
      : closes(closes), deletes(deletes), refuse(refuse) {}
  ~Probe() override { ++*deletes; }
  const char *Kind() const override { return "probe"; }
  // A refusing probe counts the attempt, sets the last error and returns FALSE. CloseHandle is
  // expected to pass that result and error on and to keep the handle valid.
  BOOL Close() override {
    ++*closes;
    if (refuse) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    return TRUE;
  }
  std::atomic<int> *closes, *deletes;
  bool refuse;
};

TEST_F(Device, HandleTableClosesOnceAndRefusesStaleHandles) {
  ASSERT_TRUE(Boot());
  std::atomic<int> closes{0}, deletes{0};
  // The table takes ownership of the raw pointer: the test has no delete of its own, and the
  // object goes when both the handle and the last shared reference are gone.
  HANDLE h = cesim::RegisterHandle(new Probe(&closes, &deletes));
  ASSERT_NE(h, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_NE(cesim::LookupHandleAs<Probe>(h), nullptr);
  std::shared_ptr<Probe> held = cesim::RefHandleAs<Probe>(h);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(deletes, 0) << "a reference keeps the object alive";
  held.reset();
  EXPECT_EQ(deletes, 1);
  // Clearing the last error first makes sure the code checked below was set by the second
  // CloseHandle and is not left over from an earlier call.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE next = cesim::RegisterHandle(new Probe(&closes, &deletes));
  EXPECT_NE(next, h) << "values are not reused";
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
  // process and thread handles are their ids
  DWORD pid = cesim::host::CreateProcess(u"\\p.exe");
  // The 32-bit id is widened through uintptr_t before it becomes a pointer-sized handle. Closing
  // it succeeds although it was not obtained from RegisterHandle.
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pid))));
  EXPECT_TRUE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(GetCurrentThreadId()))));
}

TEST_F(Device, RefusedCloseKeepsTheHandleAndShutdownClearsTheRest) {
  ASSERT_TRUE(Boot());
  std::atomic<int> closes{0}, deletes{0};
  // The third argument makes this probe refuse to close; the one registered next uses the default
  // and closes normally.
  HANDLE stubborn = cesim::RegisterHandle(new Probe(&closes, &deletes, true));
  cesim::RegisterHandle(new Probe(&closes, &deletes));
  EXPECT_FALSE(CloseHandle(stubborn));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_NE(cesim::LookupHandle(stubborn), nullptr);
  cesim::host::Shutdown();
  // Shutdown deletes both objects, including the one whose Close returns FALSE, so a refusal
  // protects a handle from CloseHandle but not from the end of the device.
  EXPECT_EQ(deletes, 2);
  EXPECT_EQ(cesim::LookupHandle(stubborn), nullptr);
  // nothing registers without a device; the object is not leaked
  EXPECT_EQ(cesim::RegisterHandle(new Probe(&closes, &deletes)), nullptr);
  // With no device the registration fails, yet the table still disposes of the object it was
  // given, taking the count from 2 to 3. A caller must not delete the pointer after a failed
  // registration.
  EXPECT_EQ(deletes, 3);
}

// ---- device paths ------------------------------------------------------------------

TEST_F(Device, DevicePathsMatchCaseInsensitivelyAndStayInside) {
  // The tree and its links are laid out on the host before the boot. "outside" sits beside the
  // root under dir_, so links to it leave the device's volume, while "docs" points back inside.
  std::filesystem::create_directories(root_ / "My Documents" / "Camera");
  std::ofstream(root_ / "My Documents" / "Camera" / "IMG_0001.JPG") << "x";
  std::filesystem::create_directories(dir_ / "outside");
  std::filesystem::create_directory_symlink(dir_ / "outside", root_ / "escape");
  std::filesystem::create_directory_symlink(root_ / "My Documents", root_ / "docs");
  std::filesystem::create_symlink(dir_ / "outside" / "not-yet", root_ / "dangling");
  std::filesystem::create_symlink("../outside", root_ / "relative");
  std::filesystem::create_symlink("loop", root_ / "loop");
  ASSERT_TRUE(Boot());

  // For an accepted path, host holds the expected spelling and err stays unused. For a refused
  // one, err is compared and host stays empty.
  struct Case {
    const WCHAR *device;
    bool ok;
    std::filesystem::path host;  // relative to the root
    DWORD err;
  };
  // Accepted rows also cover names that do not exist yet: existing parts take the spelling on
  // disk, as CAMERA becomes Camera, and the rest, such as "new folder", keeps the caller's
  // spelling.
  const Case cases[] = {
      {u"\\my documents\\CAMERA\\img_0001.jpg", true, "My Documents/Camera/IMG_0001.JPG", 0},
      {u"\\My Documents\\new folder\\New.txt", true, "My Documents/new folder/New.txt", 0},
      {u"/my documents//camera/./x", true, "My Documents/Camera/x", 0},
      {u"\\My Documents\\..\\My Documents\\Camera", true, "My Documents/Camera", 0},
      {u"\\", true, "", 0},
      {u"\\docs\\camera", true, "docs/Camera", 0},  // a link that stays inside
      {u"\\..\\etc\\passwd", false, "", ERROR_ACCESS_DENIED},
      {u"\\My Documents\\..\\..\\x", false, "", ERROR_ACCESS_DENIED},
      {u"\\escape\\file", false, "", ERROR_ACCESS_DENIED},
      {u"\\dangling", false, "", ERROR_ACCESS_DENIED},  // creating it would write outside
      {u"\\RELATIVE\\x", false, "", ERROR_ACCESS_DENIED},
      {u"\\loop\\x", false, "", ERROR_ACCESS_DENIED},
      {u"\\My Documents\\Camera\\IMG_0001.JPG\\below", true, "My Documents/Camera/IMG_0001.JPG/below", 0},
      {u"relative\\path", false, "", ERROR_PATH_NOT_FOUND},
      {u"C:\\Windows", false, "", ERROR_PATH_NOT_FOUND},
  };
  // The spelling, then its use beneath the root's descriptor: a way out is
  // refused there.
  auto resolve = [](const WCHAR *device, std::string *rel, DWORD *err) {
    cesim::DevicePath dp;
    if (!cesim::ResolveDevice(device, &dp, err)) return false;
    // O_PATH gets a descriptor for the location without opening the contents, so it works for
    // directories and files alike. The descriptor is closed at once because just the outcome
    // matters.
    int fd = cesim::OpenOnVolume(dp.volume, dp.rel, O_PATH);
    if (fd >= 0) ::close(fd);
    // ENOENT and ENOTDIR are accepted because a path may name something not yet created, or
    // something below a plain file such as IMG_0001.JPG\below. Other errors count as refusal.
    // errno is still the one from the open, since close runs only when the open succeeded.
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) {
      *err = ERROR_ACCESS_DENIED;
      return false;
    }
    *rel = dp.rel;
    return true;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(cesim::Utf16ToUtf8(c.device));
    std::string rel;
    DWORD err = 0;
    EXPECT_EQ(resolve(c.device, &rel, &err), c.ok);
    if (c.ok)
      EXPECT_EQ(std::filesystem::path(rel).lexically_normal(), c.host.lexically_normal());
    else
      EXPECT_EQ(err, c.err);
  }
  cesim::host::Shutdown();
  std::string rel;
  DWORD err = 0;
  EXPECT_FALSE(resolve(u"\\x", &rel, &err));
  // ERROR_PATH_NOT_FOUND must come from ResolveDevice, because the lambda's own failure branch
  // sets ERROR_ACCESS_DENIED. Without a device the path is turned down before anything is opened.
  EXPECT_EQ(err, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Device, FilesOpenedForOtherPartsHoldWhatTheDeviceWrote) {
  ASSERT_TRUE(Boot());
  // The loader and the version reader read files with the host's calls: a
  // write the device made and did not flush is on the host file by then.
  HANDLE h = CreateFileW(u"\\prog.exe", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "MZ..", 4, &n, nullptr));
  DWORD err = 0;
  struct stat st;
  // The name differs in case from the one created, and h is still open and unflushed. Closing h
  // before this call would hide the condition being tested, as the data could then reach the file
  // through the close.
  int fd = cesim::OpenDeviceFileForReading(u"\\PROG.EXE", nullptr, &st, &err);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(st.st_size, 4);
  ::close(fd);
  CloseHandle(h);
}

// ---- clock ------------------------------------------------------------------------

TEST_F(Device, VirtualClockMovesOnlyWhenTold) {
  ASSERT_TRUE(Boot());
  EXPECT_EQ(GetTickCount(), 10000u);
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2026);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 15);
  EXPECT_EQ(t.wDayOfWeek, 4);  // a Thursday
  EXPECT_EQ(t.wHour, 9);
  EXPECT_EQ(t.wMinute, 30);
  EXPECT_EQ(t.wSecond, 0);
  Sleep(250);  // advances the clock, does not block
  // The step is 14 h 30 min, or 50,400,000 + 1,800,000 = 52,200,000 ms. Added to 09:30:00.250 it
  // lands on 00:00:00.250 of the 16th, so the 250 ms from Sleep must survive the change of day.
  cesim::host::AdvanceClock(14 * 3600 * 1000 + 30 * 60 * 1000);  // to the next day, 00:00:00.250
  EXPECT_EQ(GetTickCount(), 10000u + 250u + 52200000u);
  GetLocalTime(&t);
  EXPECT_EQ(t.wDay, 16);
  EXPECT_EQ(t.wDayOfWeek, 5);
  EXPECT_EQ(t.wHour, 0);
  EXPECT_EQ(t.wMilliseconds, 250);

  // SYSTEMTIME lists the weekday third, before the day, so this is 29 February with weekday 0. One
  // more millisecond rolls over every field to 1 March, and the weekday read back is worked out
  // from the date, not taken from the 0 given here.
  SYSTEMTIME leap = {2028, 2, 0, 29, 23, 59, 59, 999};
  cesim::host::SetLocalTime(leap);
  Sleep(1);
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2028);
  EXPECT_EQ(t.wMonth, 3);
  EXPECT_EQ(t.wDay, 1);
  EXPECT_EQ(t.wDayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(t.wHour, 0);
  EXPECT_EQ(t.wMilliseconds, 0);
  // 30 February does not exist. Had it been accepted, or normalised into March, the year would
  // read 2027 afterwards instead of 2028.
  SYSTEMTIME bad = {2027, 2, 0, 30, 0, 0, 0, 0};
  cesim::host::SetLocalTime(bad);  // ignored
  GetLocalTime(&t);
  EXPECT_EQ(t.wYear, 2028);
}

TEST_F(Device, RealClockFollowsTheHost) {
  ASSERT_TRUE(Boot(false));
  DWORD before = GetTickCount();
  Sleep(20);
  // Subtracting two unsigned tick counts gives the right elapsed time even if the counter wraps
  // between them.
  EXPECT_GE(GetTickCount() - before, 20u);
  cesim::host::AdvanceClock(100000);  // no effect on the real clock
  EXPECT_LT(GetTickCount() - before, 100000u);
}

TEST_F(Device, TimedWaitsOnTheVirtualClock) {
  ASSERT_TRUE(Boot());
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  // The lock is held from here on. WaitUntil gives it up while waiting and holds it again on
  // return, as with a standard condition variable, so the predicate reads ready under the mutex.
  std::unique_lock<std::mutex> lock(m);
  // nobody satisfies the wait: it times out and the clock shows the time passed
  ULONGLONG start = cesim::TickCount64();
  EXPECT_FALSE(cesim::WaitUntil(lock, cv, 5000, [&] { return ready; }));
  EXPECT_EQ(cesim::TickCount64(), start + 5000);
  // a zero time-out only tests
  EXPECT_FALSE(cesim::WaitUntil(lock, cv, 0, [&] { return ready; }));
  EXPECT_EQ(cesim::TickCount64(), start + 5000);
  // another thread satisfies it: no virtual time passes
  std::thread producer([&] {
    // The waiter owns m until it is inside WaitUntil, so ready cannot become true before the wait
    // begins unless the thread takes the mutex at the moment it is released.
    std::lock_guard<std::mutex> l(m);
    ready = true;
    cv.notify_all();
  });
  EXPECT_TRUE(cesim::WaitUntil(lock, cv, INFINITE, [&] { return ready; }));
  lock.unlock();
  producer.join();
  EXPECT_EQ(cesim::TickCount64(), start + 5000);
  // another thread moves the clock past the deadline: the wait ends as timed out
  cesim::host::SetVirtualWaitGrace(60000);
  // ready is still true from the producer, and would end the next wait at once as satisfied. The
  // producer has been joined, so no other thread can be reading it here.
  ready = false;
  lock.lock();
  std::thread sleeper([] {
    // The real delay lets the main thread enter its wait first. The order matters: the 500 ms
    // deadline counts from the clock at the call, so a Sleep that ran earlier would move the
    // deadline instead of passing it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Sleep(1000);
  });
  auto realStart = std::chrono::steady_clock::now();
  EXPECT_FALSE(cesim::WaitUntil(lock, cv, 500, [&] { return ready; }));
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(30));
  lock.unlock();
  sleeper.join();
  // The wait starts at start + 5000 with its deadline at start + 5500, and the sleeper moves the
  // clock to start + 6000. A waiter that also added its own time-out would leave 6500.
  EXPECT_EQ(cesim::TickCount64(), start + 6000) << "the sleeper's second, not the waiter's deadline";
  cesim::host::SetVirtualWaitGrace(50);
}

// ---- critical sections -----------------------------------------------------------

TEST_F(Device, CriticalSectionsAreReentrantAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);  // the owner may enter again
  EXPECT_EQ(cs.LockCount, 2u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(cs.OwnerThread), GetCurrentThreadId());
  // Starting from true means the false seen below must have been written by the other thread. The
  // try has to come from another thread, because the owner would be let in again.
  bool otherGot = true;
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot);
  LeaveCriticalSection(&cs);
  std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGot) << "still held once";
  LeaveCriticalSection(&cs);
  EXPECT_EQ(cs.OwnerThread, nullptr);

  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        // counter is a plain long, so overlapping increments would lose counts. The nested entry
        // also checks that the inner leave does not let others in. Four threads of 20000 rounds
        // give 80000.
        ++counter;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(CriticalSectionDeath, EnteringAnUninitialisedSectionStops) {
  CRITICAL_SECTION cs;
  std::memset(&cs, 0, sizeof cs);
  // EXPECT_DEATH runs the call in a child process and matches the text against its standard error,
  // so the stop does not end the test program.
  EXPECT_DEATH(EnterCriticalSection(&cs), "not initialised");
}

// ---- last error -------------------------------------------------------------------

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  // The start value 1 differs from the 0 a new thread should see, so the check cannot pass just
  // because seen was left unassigned.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// ---- heap ---------------------------------------------------------------------------

TEST(Heap, AllocateZeroResizeAndFree) {
  BYTE *p = static_cast<BYTE *>(LocalAlloc(LPTR, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(LocalSize(p), 64u);
  // The pattern marks the old contents. After the resize, byte 63 must still hold 0x5A, while
  // bytes 64 to 127 are new and must be zero because of LMEM_ZEROINIT.
  std::memset(p, 0x5A, 64);
  // a fixed block grows only when it may move
  EXPECT_EQ(LocalReAlloc(p, 128, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  // p was still valid after the refused resize. Once this call succeeds the block may have moved,
  // so from here on just q may be used or freed.
  BYTE *q = static_cast<BYTE *>(LocalReAlloc(p, 128, LMEM_MOVEABLE | LMEM_ZEROINIT));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[63], 0x5A);
  EXPECT_EQ(q[64], 0);
  EXPECT_EQ(q[127], 0);
  EXPECT_EQ(LocalReAlloc(q, 16, 0), q) << "shrinking stays in place";
  EXPECT_EQ(LocalSize(q), 16u);
  EXPECT_EQ(LocalFree(q), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(LocalAlloc(LMEM_MOVEABLE, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A pointer 32 bytes in keeps 16-byte alignment and has readable zero bytes in front of it, so
  // it resembles a heap address without being one. LocalFree reports failure by returning the
  // pointer it was given.
  alignas(16) static BYTE notFromTheHeap[64] = {};
  EXPECT_EQ(LocalFree(notFromTheHeap + 32), notFromTheHeap + 32);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Heap, InjectedFailuresSkipThenFail) {
  // The first number is how many allocations to let through, the second how many to fail after
  // that: indexes 0 and 1 succeed, 2 and 3 fail, 4 succeeds.
  cesim::host::FailAllocations(2, 2);
  std::vector<HLOCAL> got;
  for (int i = 0; i < 5; ++i) got.push_back(LocalAlloc(LMEM_FIXED, 16));
  EXPECT_NE(got[0], nullptr);
  EXPECT_NE(got[1], nullptr);
  EXPECT_EQ(got[2], nullptr);
  // This is read after the fifth allocation has already succeeded, so it also shows that a success
  // leaves the last error as it was.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(got[3], nullptr);
  EXPECT_NE(got[4], nullptr) << "injection ends by itself";
  for (HLOCAL h : got) LocalFree(h);
  // counted across threads, off with (0, 0)
  cesim::host::FailAllocations(0, 1000);
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        HLOCAL h = LocalAlloc(LMEM_FIXED, 8);
        if (!h) ++failed;
        LocalFree(h);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(failed, 400);
  // The threads used up 400 of the 1000 requested failures. Without this reset the remaining 600
  // would hit the next allocation here and those of later tests.
  cesim::host::FailAllocations(0, 0);
  HLOCAL h = LocalAlloc(LMEM_FIXED, 8);
  EXPECT_NE(h, nullptr);
  LocalFree(h);
}

// ---- system message texts ---------------------------------------------------------

TEST(SystemTexts, ForTheCodesTheModuleMeets) {
  WCHAR buf[256];
  const DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = FormatMessageW(flags, nullptr, ERROR_FILE_NOT_FOUND, 0, buf, 256, nullptr);
  EXPECT_EQ(std::u16string(buf), u"The system cannot find the file specified.\r\n");
  EXPECT_EQ(n, wcslen(buf));
  for (DWORD code : {0u, 3u, 5u, 6u, 8u, 14u, 18u, 32u, 87u, 122u, 183u, 259u, 1400u, 1460u}) {
    SCOPED_TRACE(code);
    n = FormatMessageW(flags, nullptr, code, 0, buf, 256, nullptr);
    // More than two characters means there is text in front of the line break, and it keeps buf +
    // n - 2 inside the buffer.
    EXPECT_GT(n, 2u);
    EXPECT_EQ(std::u16string(buf + n - 2), u"\r\n");
  }
  // 0x80070005 is the HRESULT form of Win32 error 5, so it must find the same text as the plain
  // code.
  EXPECT_GT(FormatMessageW(flags, nullptr, 0x80070005, 0, buf, 256, nullptr), 0u);
  EXPECT_EQ(std::u16string(buf), u"Access is denied.\r\n");
  // unknown code
  SetLastError(0);
  EXPECT_EQ(FormatMessageW(flags, nullptr, 0xDEAD, 0, buf, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  // short buffer: nothing written past it
  WCHAR small[8];
  EXPECT_EQ(FormatMessageW(flags, nullptr, 2, 0, small, 8, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // other languages are not on this device
  EXPECT_EQ(FormatMessageW(flags, nullptr, 2, MAKELANGID(0x07, SUBLANG_DEFAULT), buf, 256, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  // without line breaks, allocated
  WCHAR *text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer to fill
  // in, hence the cast of &text, and the caller frees the result with LocalFree. The width mask
  // drops the closing line break, leaving 17 characters.
  n = FormatMessageW(flags | FORMAT_MESSAGE_MAX_WIDTH_MASK | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 5, 0,
                     reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Access is denied.");
  EXPECT_EQ(n, 17u);
  LocalFree(text);
}

// ---- debug port ---------------------------------------------------------------------

TEST_F(Device, DebugPortKeepsEachCallWholeAndUntruncated) {
  ASSERT_TRUE(Boot());
  std::vector<std::u16string> heard;
  std::mutex heardMutex;
  // The listener is called for output from several threads, so it guards the vector with a mutex.
  // It holds references to locals of this test, and the Shutdown near the end removes it while
  // they still exist.
  cesim::host::SetDebugListener([&](const std::u16string &s) {
    std::lock_guard<std::mutex> l(heardMutex);
    heard.push_back(s);
  });
  std::u16string longText(300, u'x');
  NKDbgPrintfW(u"[A][%s][%s][%s]%s\n", u"R", u"pimg", u"Lumora", u"DLL_PROCESS_ATTACH");
  NKDbgPrintfW(u"no line feed %d", 1);
  NKDbgPrintfW(u"%s\n", longText.c_str());
  std::vector<std::u16string> out = TakeDebugOutput();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], u"[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n");
  EXPECT_EQ(out[1], u"no line feed 1");
  EXPECT_EQ(out[2], longText + u"\n");
  EXPECT_EQ(heard, out);
  EXPECT_TRUE(TakeDebugOutput().empty()) << "taken outputs are gone";

  NKDbgPrintfW(u"caf\u00e9 %S\n", "ok");
  // The é is one UTF-16 unit but becomes the two bytes C3 A9 here, and the narrow %S argument is
  // joined into the same output.
  EXPECT_EQ(cesim::host::DebugOutputUtf8(), "caf\xc3\xa9 ok\n");
  // the last error survives logging
  SetLastError(ERROR_SHARING_VIOLATION);
  NKDbgPrintfW(u"x\n");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // outputs longer than the formatter's stack buffer, and at its edge
  cesim::host::ClearDebugOutput();
  // heard holds five entries at this point. The size is kept so that the bulk output below can be
  // cut off again before the final count.
  const size_t heardBefore = heard.size();
  for (size_t len : {510u, 511u, 512u, 513u, 2000u}) NKDbgPrintfW(u"%s", std::u16string(len, u'y').c_str());
  out = TakeDebugOutput();
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[2], std::u16string(512, u'y'));
  EXPECT_EQ(out[4], std::u16string(2000, u'y'));
  // the capture keeps the newest 100,000 outputs, oldest first
  cesim::host::SetDebugEcho(false);
  // Outputs "0" to "100004" are five more than the capture holds, so "0" to "4" drop out and "5"
  // becomes the oldest.
  for (int i = 0; i < 100005; ++i) NKDbgPrintfW(u"%d", i);
  out = TakeDebugOutput();
  ASSERT_EQ(out.size(), 100000u);
  EXPECT_EQ(out.front(), u"5");
  EXPECT_EQ(out.back(), u"100004");
  NKDbgPrintfW(u"one");
  EXPECT_EQ(TakeDebugOutput(), std::vector<std::u16string>{u"one"});
  cesim::host::SetDebugEcho(true);
  heard.erase(heard.begin() + heardBefore, heard.end());  // the listener heard these too

  // many threads: every output arrives whole
  cesim::host::ClearDebugOutput();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      // The thread and line numbers make every text unique. A torn, lost or doubled output would
      // therefore change the number of outputs or the size of the set below.
      for (int i = 0; i < 200; ++i) NKDbgPrintfW(u"thread %d line %d\n", t, i);
    });
  for (auto &t : threads) t.join();
  out = TakeDebugOutput();
  EXPECT_EQ(out.size(), 800u);
  std::set<std::u16string> unique(out.begin(), out.end());
  EXPECT_EQ(unique.size(), 800u);
  cesim::host::Shutdown();
  NKDbgPrintfW(u"after\n");
  EXPECT_EQ(TakeDebugOutput().size(), 1u) << "capture goes on after shutdown";
  std::lock_guard<std::mutex> l(heardMutex);
  // The terms are the first three outputs, the "café" line, the "x" line and the 800 from the
  // threads. The "after" line is captured but not heard, so it is not counted.
  EXPECT_EQ(heard.size(), 3u + 1u + 1u + 800u) << "the listener went at shutdown";
}

TEST_F(Device, DebugPortEchoIsTheCaptureWholeAndInOrder) {
  ASSERT_TRUE(Boot());
  // Standard error into a file while threads write to the echoing port.
  const std::string file = (dir_ / "echo.txt").string();
  // Anything still buffered goes to the real standard error before descriptor 2 is redirected.
  // Otherwise it could end up in the file and spoil the byte comparison.
  std::fflush(stderr);
  // The duplicate keeps the original standard error reachable, so it can be put back once the
  // threads are done.
  int saved = ::dup(2);
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 2);
  ::close(fd);
  // The capture is emptied just before the echo is switched on, so that both begin with the same
  // output.
  cesim::host::ClearDebugOutput();
  cesim::host::SetDebugEcho(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // The text mixes ASCII, a character of two UTF-8 bytes and a surrogate pair that becomes
      // four bytes. Eight threads of 2000 lines make 16000 outputs, well under the capture's limit
      // of 100,000, so none are dropped.
      for (int i = 0; i < 2000; ++i) NKDbgPrintfW(u"thread %d line %d caf\u00e9 \U0001F600\n", t, i);
    });
  for (auto &t : threads) t.join();
  cesim::host::SetDebugEcho(false);
  ::dup2(saved, 2);
  ::close(saved);
  std::ifstream in(file, std::ios::binary);
  const std::string echoed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> out = TakeDebugOutput();
  ASSERT_EQ(out.size(), 16000u);
  std::string expected;
  // next[t] is the line number expected from thread t. Threads may interleave freely in the
  // capture, but each one's own numbers must rise by one from 0.
  std::vector<int> next(8, 0);
  for (const std::u16string &line : out) {
    expected += cesim::Utf16ToUtf8(line);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(cesim::Utf16ToUtf8(line).c_str(), "thread %d line %d", &t, &i), 2);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 8);
    EXPECT_EQ(i, next[t]++) << "each thread's outputs in order";
  }
  // Comparing inside EXPECT_TRUE makes a mismatch print the short message instead of both very
  // long strings.
  EXPECT_TRUE(echoed == expected) << "the echo is the capture, byte for byte";
}

}  // namespace
