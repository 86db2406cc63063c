// CreateProcessW: the platform's rules for the image name and command line,
// and programs running on their own thread as their own process.
#include "ShellDevice.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <windows.h>
#include <msgqueue.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>


namespace shell_test {
namespace {

// What a started program saw of itself.
struct Seen {
  // The fields are written on the program's thread and read on the test's, so both sides hold this
  // lock.
  std::mutex mutex;
  DWORD processId = 0;
  DWORD threadId = 0;
  std::u16string moduleName;
  std::u16string commandLine;
  HINSTANCE instance = nullptr;
};

class CreateProcessTest : public ShellDevice {
 protected:
  void SetUp() override {
    // Starting a program takes both the file on the device and a registered function for its path;
    // with the file alone the start fails, as Unknown.exe shows below.
    WriteProgramFile("Windows/Tool.exe");
    // A program that records itself and returns 7.
    Register(u"\\Windows\\Tool.exe", [this](HINSTANCE hInstance, LPWSTR lpCmdLine, int) {
      std::lock_guard<std::mutex> lock(seen_.mutex);
      seen_.processId = GetCurrentProcessId();
      seen_.threadId = GetCurrentThreadId();
      WCHAR name[MAX_PATH] = {};
      GetModuleFileNameW(nullptr, name, MAX_PATH);
      // Stored as strings of its own, because name is gone when the program returns.
      seen_.moduleName = name;
      seen_.commandLine = lpCmdLine;
      seen_.instance = hInstance;
      return 7;
    });
  }

  // Leaves every optional argument empty. The calls that the platform refuses are written out in
  // full in their own test.
  BOOL Start(LPCWSTR image, LPCWSTR cmd, PROCESS_INFORMATION *pi) {
    return CreateProcessW(image, cmd, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, pi);
  }

  Seen seen_;
};

TEST_F(CreateProcessTest, RunsTheProgramAsTheNewProcessWithItsArguments) {
  PROCESS_INFORMATION pi = {};
  // 300 characters are more than MAX_PATH (260), so a command line squeezed into a path buffer
  // would come back cut off.
  const std::u16string longArgument(300, u'x');
  ASSERT_TRUE(Start(u"\\Windows\\Tool.exe", longArgument.c_str(), &pi));
  DWORD code = 0;
  // The lock below guards the fields but does not wait for the program; only this call makes sure
  // that it has run and filled them in.
  ASSERT_TRUE(cesim::host::WaitForProgramExit(pi.dwProcessId, 10000, &code));
  EXPECT_EQ(code, 7u);

  std::lock_guard<std::mutex> lock(seen_.mutex);
  EXPECT_EQ(seen_.processId, pi.dwProcessId);
  EXPECT_NE(seen_.processId, device_.process());
  EXPECT_EQ(seen_.threadId, pi.dwThreadId);
  // Process and thread handles, and the instance the program receives, have the numbers of the ids
  // themselves. Going through uintptr_t widens the 32-bit id to the size of a pointer.
  EXPECT_EQ(pi.hProcess, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pi.dwProcessId)));
  EXPECT_EQ(pi.hThread, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(pi.dwThreadId)));
  EXPECT_EQ(seen_.instance, reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(pi.dwProcessId)));
  EXPECT_EQ(Utf8(seen_.moduleName), "\\Windows\\Tool.exe");
  EXPECT_EQ(seen_.commandLine, longArgument);  // the whole command line, however long

  DWORD exitCode = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &exitCode));
  EXPECT_EQ(exitCode, 7u);
  EXPECT_EQ(GetCurrentProcessId(), device_.process());  // the caller is still itself
}

TEST_F(CreateProcessTest, ImageNamesFollowThePlatformRules) {
  WriteProgramFile("Other.exe");
  WriteProgramFile("Extra/Deep.exe");
  WriteProgramFile("Windows/NoExt");
  // Each program returns a number of its own (7 for Tool.exe), so the exit code shows which file
  // the search found.
  Register(u"\\Other.exe", [](HINSTANCE, LPWSTR, int) { return 1; });
  Register(u"\\Extra\\Deep.exe", [](HINSTANCE, LPWSTR, int) { return 2; });
  Register(u"\\Windows\\NoExt", [](HINSTANCE, LPWSTR, int) { return 3; });
  device_.Write("notaprogram.exe", "plain text");
  WriteProgramFile("Windows/Unknown.exe");

  // SystemPath adds folders to the search for names without a folder.
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Loader", 0, nullptr, 0, 0, nullptr, &key, nullptr), 0);
  // Two entries and the empty string that ends the list: the last \0 is followed by the literal's
  // own zero, and sizeof counts both. The first folder does not exist, so the search must go on
  // past it; the second ends in a backslash, which must not spoil the joined path.
  const WCHAR multi[] = u"\\Nowhere\0\\Extra\\\0";
  RegSetValueExW(key, u"SystemPath", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE *>(multi), sizeof multi);
  RegCloseKey(key);

  struct Case {
    const char16_t *image;
    DWORD error;      // 0: starts
    DWORD exitCode;   // when it starts
  } cases[] = {
      {u"Tool.exe", 0, 7},                           // found in \Windows
      {u"TOOL", 0, 7},                               // ".exe" added, letter case ignored
      {u"Other", 0, 1},                              // then in the root
      {u"Deep", 0, 2},                               // then in SystemPath
      {u"Windows\\Tool.exe", 0, 7},                  // a folder without leading backslash: from the root
      {u"NoExt.", 0, 3},                             // a trailing period: no extension added
      {u"\\Windows\\NoExt", 0, 3},                   // with a folder: nothing added
      {u"\\Windows\\Tool", ERROR_FILE_NOT_FOUND, 0},  // ... so this one is missing
      {u"Missing.exe", ERROR_FILE_NOT_FOUND, 0},
      {u"\\NoFolder\\Tool.exe", ERROR_PATH_NOT_FOUND, 0},
      {u"\\..\\Tool.exe", ERROR_ACCESS_DENIED, 0},
      {u"\\notaprogram.exe", ERROR_BAD_EXE_FORMAT, 0},
      {u"Unknown.exe", ERROR_BAD_EXE_FORMAT, 0},     // a program file nobody registered
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.image));
    PROCESS_INFORMATION pi = {};
    // A value that no row expects, so an error left over from an earlier row cannot pass for the
    // right one.
    SetLastError(0xDEAD);
    BOOL ok = Start(c.image, nullptr, &pi);
    if (c.error == 0) {
      ASSERT_TRUE(ok) << GetLastError();
      DWORD code = 0;
      // Waits for the program to end before the next row starts another.
      ASSERT_TRUE(cesim::host::WaitForProgramExit(pi.dwProcessId, 10000, &code));
      EXPECT_EQ(code, c.exitCode);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

TEST_F(CreateProcessTest, ProgramFilesAreReadOnlyInsideTheDeviceFolder) {
  // A program path that is a FIFO, a link to a program file outside, or a
  // folder whose name was replaced by a link leading out: none starts, and
  // none makes the call wait.
  Register(u"\\Windows\\Fifo.exe", [](HINSTANCE, LPWSTR, int) { return 1; });
  Register(u"\\Windows\\Out.exe", [](HINSTANCE, LPWSTR, int) { return 2; });
  Register(u"\\Apps\\Tool.exe", [](HINSTANCE, LPWSTR, int) { return 3; });
  const std::filesystem::path root = device_.root(), outside = device_.base() / "outside";
  std::filesystem::create_directories(outside);
  cesim::pe::ImageOptions options;
  std::vector<uint8_t> image = cesim::pe::BuildImage(options);
  std::ofstream(outside / "Tool.exe", std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                              static_cast<std::streamsize>(image.size()));
  std::filesystem::create_directories(root / "Windows");
  ASSERT_EQ(::mkfifo((root / "Windows" / "Fifo.exe").c_str(), 0755), 0);
  std::filesystem::create_symlink(outside / "Tool.exe", root / "Windows" / "Out.exe");
  WriteProgramFile("Apps/Tool.exe");
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"\\Apps\\Tool.exe", nullptr, &pi));  // seen once: the spelling is remembered
  DWORD code = 0;
  ASSERT_TRUE(cesim::host::WaitForProgramExit(pi.dwProcessId, 10000, &code));
  std::filesystem::rename(root / "Apps", root / "Apps.kept");
  std::filesystem::create_symlink(outside, root / "Apps");
  struct Case {
    const char16_t *image;
    DWORD error;
  } cases[] = {
      {u"\\Windows\\Fifo.exe", ERROR_ACCESS_DENIED},
      {u"Fifo", ERROR_FILE_NOT_FOUND},
      {u"\\Windows\\Out.exe", ERROR_ACCESS_DENIED},
      {u"\\Apps\\Tool.exe", ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.image));
    SetLastError(0xDEAD);
    EXPECT_FALSE(Start(c.image, nullptr, &pi));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(CreateProcessTest, RefusesWhatThePlatformDoesNotSupport) {
  STARTUPINFOW si = {};
  SECURITY_ATTRIBUTES sa = {};
  WCHAR folder[] = u"\\Windows";
  // 9 characters for the folder, 260 for the name and 4 for the extension make 273, above
  // MAX_PATH.
  const std::u16string tooLong = u"\\Windows\\" + std::u16string(MAX_PATH, u'a') + u".exe";
  struct Case {
    const char *what;
    // The calls refer to si, sa, folder and tooLong by reference, so these must stay in scope
    // until the loop has run.
    std::function<BOOL()> call;
    DWORD error;
  } cases[] = {
      {"no image name", [&] { return CreateProcessW(nullptr, u"x", nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"startup info", [&] { return CreateProcessW(u"Tool.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"security", [&] { return CreateProcessW(u"Tool.exe", nullptr, &sa, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"inherit", [&] { return CreateProcessW(u"Tool.exe", nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"current folder", [&] { return CreateProcessW(u"Tool.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, folder, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"suspended", [&] { return CreateProcessW(u"Tool.exe", nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, nullptr, nullptr); },
       ERROR_NOT_SUPPORTED},
      {"long name", [&] { return CreateProcessW(tooLong.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr); },
       ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Case &c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // A refused call must not leave a program behind, not even one that was asked for as suspended.
  EXPECT_TRUE(cesim::host::RunningPrograms().empty());
}

// A program with a message loop, as the device's programs are.
int LoopProgram(HINSTANCE, LPWSTR, int) {
  // Lets WaitForProgramReady return in the test. It must come before the loop, which does not end
  // until the process is told to.
  cesim::host::ProgramReady();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // The offset makes the exit code recognisable: a quit message with wParam 0 gives 40, which can
  // only come from this return statement.
  return static_cast<int>(msg.wParam) + 40;
}

TEST_F(CreateProcessTest, ARunningProgramStaysActiveUntilItsProcessEnds) {
  WriteProgramFile("Windows/Loop.exe");
  Register(u"\\Windows\\Loop.exe", LoopProgram);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"Loop.exe", nullptr, &pi));
  // Without this wait the checks below could run while the program is still starting.
  ASSERT_TRUE(cesim::host::WaitForProgramReady(pi.dwProcessId, 10000));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(cesim::host::RunningPrograms(), std::vector<DWORD>{pi.dwProcessId});
  // Giving up the thread handle does not stop the program.
  EXPECT_TRUE(CloseHandle(pi.hThread));

  // Ending the process from outside ends its program's message loop.
  cesim::host::EndProcess(pi.dwProcessId);
  // A time-out of 0 is enough only because EndProcess returns after the program has stopped.
  ASSERT_TRUE(cesim::host::WaitForProgramExit(pi.dwProcessId, 0, &code));
  EXPECT_EQ(code, 40u);
  EXPECT_TRUE(cesim::host::RunningPrograms().empty());
}

// A program that uses a library of the device until its message loop ends.
std::atomic<int> g_answerAfterLoop{0};
int LibraryProgram(HINSTANCE, LPWSTR, int) {
  HMODULE lib = LoadLibraryW(u"\\Windows\\ShellTestLib.dll");
  if (lib == nullptr) return 1;
  // The step through void (*)() is the usual way to cast between unlike function types without a
  // compiler warning.
  int (*answer)() = reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(GetProcAddressW(lib, u"Answer")));
  cesim::host::ProgramReady();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // Runs after the loop was told to end, so the call works only if the process still has its
  // libraries at that point. The result is atomic because the test reads it from another thread.
  g_answerAfterLoop = answer();  // the library is still there
  FreeLibrary(lib);
  return 0;
}

TEST_F(CreateProcessTest, AProgramStopsBeforeItsProcessLosesItsLibraries) {
  std::filesystem::copy_file(SHELL_TEST_LIB_FILE, device_.root() / "Windows" / "ShellTestLib.dll");
  WriteProgramFile("Windows/Lib.exe");
  Register(u"\\Windows\\Lib.exe", LibraryProgram);
  // The shutdown comes last, because no program can be started on the device after it.
  for (bool shutdown : {false, true}) {
    // Clears the 42 of the first round, which would otherwise satisfy the check in the second.
    g_answerAfterLoop = 0;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(Start(u"Lib.exe", nullptr, &pi));
    ASSERT_TRUE(cesim::host::WaitForProgramReady(pi.dwProcessId, 10000));
    if (shutdown)
      cesim::host::Shutdown();
    else
      cesim::host::EndProcess(pi.dwProcessId);
    // There is no wait before this check: EndProcess and Shutdown both have to return only after
    // the program has finished.
    EXPECT_EQ(g_answerAfterLoop.load(), 42) << (shutdown ? "shutdown" : "end");
  }
}

TEST_F(CreateProcessTest, ShutdownStopsRunningPrograms) {
  WriteProgramFile("Windows/Loop.exe");
  Register(u"\\Windows\\Loop.exe", LoopProgram);
  PROCESS_INFORMATION a = {}, b = {};
  ASSERT_TRUE(Start(u"Loop.exe", nullptr, &a));
  ASSERT_TRUE(Start(u"Loop.exe", nullptr, &b));
  EXPECT_NE(a.dwProcessId, b.dwProcessId);
  // Only the first program is known to be in its loop. The second may still be starting, and
  // Shutdown has to stop it in either state.
  ASSERT_TRUE(cesim::host::WaitForProgramReady(a.dwProcessId, 10000));
  cesim::host::Shutdown();
  // TearDown calls Shutdown once more after this, so a second call must do no harm.
  EXPECT_TRUE(cesim::host::RunningPrograms().empty());
}

// A program with a window that counts the timer ticks and the WM_APP
// messages it handles.
std::atomic<int> g_ticks{0}, g_apps{0};
std::atomic<HWND> g_tickerWindow{nullptr};
LRESULT CALLBACK TickerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) ++g_ticks;
  if (m == WM_APP) ++g_apps;
  return DefWindowProcW(h, m, w, l);
}
int TickerProgram(HINSTANCE instance, LPWSTR, int) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = TickerProc;
  wc.hInstance = instance;
  wc.lpszClassName = u"Ticker";
  RegisterClassW(&wc);
  HWND h = CreateWindowExW(0, u"Ticker", u"", 0, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
  SetTimer(h, 1, 100, nullptr);
  g_tickerWindow = h;
  cesim::host::ProgramReady();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// Lets the programs run until they are idle (a test of the state, not the time).
bool RunUntilIdle() {
  for (int i = 0; i < 200000; ++i) {
    if (cesim::host::ProgramsIdle()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return false;
}

TEST_F(CreateProcessTest, WithTheClockDrivenProgramsRunUntilIdleAndTimeMovesOnlyWithTheDriver) {
  WriteProgramFile("Windows/Ticker.exe");
  Register(u"\\Windows\\Ticker.exe", TickerProgram);
  g_ticks = 0;
  g_apps = 0;
  cesim::host::DriveClock(true);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"Ticker.exe", nullptr, &pi));
  ASSERT_TRUE(cesim::host::WaitForProgramReady(pi.dwProcessId, 10000));
  ASSERT_TRUE(RunUntilIdle());
  // Waiting for its timer, the program leaves the clock alone, well beyond
  // the wait grace after which it would move it itself.
  const DWORD start = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(cesim::host::ProgramsIdle());
  EXPECT_EQ(GetTickCount(), start);
  EXPECT_EQ(g_ticks.load(), 0);

  // A message wakes it: idle again once it has handled it.
  ASSERT_TRUE(PostMessageW(g_tickerWindow, WM_APP, 0, 0));
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(g_apps.load(), 1);

  // The driver moves the clock: the timer comes once per due time reached.
  cesim::host::AdvanceClock(99);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(g_ticks.load(), 0);
  cesim::host::AdvanceClock(1);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(g_ticks.load(), 1);
  cesim::host::AdvanceClock(250);
  ASSERT_TRUE(RunUntilIdle());
  EXPECT_EQ(g_ticks.load(), 2);
  EXPECT_EQ(GetTickCount(), start + 350);

  cesim::host::EndProcess(pi.dwProcessId);
  EXPECT_TRUE(cesim::host::ProgramsIdle());
}

// A program that takes a while before it first waits for a message (here:
// until the test lets it go on).
std::atomic<bool> g_goOn{false};
int SlowStarter(HINSTANCE, LPWSTR, int) {
  while (!g_goOn) std::this_thread::sleep_for(std::chrono::microseconds(50));
  cesim::host::ProgramReady();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// Whoever waits for the programs to be idle must not take a program that has
// only just been started for one with nothing left to do.
TEST_F(CreateProcessTest, AProgramIsBusyFromItsStartUntilItFirstWaitsForAMessage) {
  WriteProgramFile("Windows/Slow.exe");
  Register(u"\\Windows\\Slow.exe", SlowStarter);
  g_goOn = false;
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"Slow.exe", nullptr, &pi));
  // Not run yet, it waits for this thread: idle for it alone.
  EXPECT_TRUE(cesim::host::ProgramsIdleOrWaitingForMe());
  // Asking whether the programs are idle waits for them: it runs from here on.
  EXPECT_FALSE(cesim::host::ProgramsIdle());
  EXPECT_FALSE(cesim::host::ProgramsIdleOrWaitingForMe());
  g_goOn = true;
  ASSERT_TRUE(cesim::host::WaitForProgramReady(pi.dwProcessId, 10000));
  EXPECT_TRUE(RunUntilIdle());
  cesim::host::EndProcess(pi.dwProcessId);
  EXPECT_TRUE(cesim::host::ProgramsIdle());
}


// ---- a started program runs once the thread that started it waits --------------

// Set by the program below when it runs; it tells the thread that started it
// with WM_APP (to its window g_heldWindow when there is one) and reports
// ready.
std::atomic<bool> g_heldRan{false};
std::atomic<DWORD> g_heldStarter{0};
std::atomic<HWND> g_heldWindow{nullptr};
int HeldProgram(HINSTANCE, LPWSTR, int) {
  g_heldRan = true;
  if (g_heldWindow)
    PostMessageW(g_heldWindow, WM_APP, 0, 0);
  else
    PostThreadMessageW(g_heldStarter, WM_APP, 0, 0);
  cesim::host::ProgramReady();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

// Waits in host time, which the device does not see, until the program ran.
// The bound (a minute, well past the limit after which a held program runs
// anyway) only keeps a broken build from hanging.
bool HeldProgramRan() {
  for (int i = 0; i < 600000 && !g_heldRan; ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return g_heldRan;
}

// A host thread that holds on to something until the held program ran.
void UntilTheProgramRan() { HeldProgramRan(); }

class StartedProgramTest : public CreateProcessTest {
 protected:
  void SetUp() override {
    CreateProcessTest::SetUp();
    WriteProgramFile("Windows/Held.exe");
    Register(u"\\Windows\\Held.exe", HeldProgram);
    g_heldRan = false;
    g_heldStarter = GetCurrentThreadId();
    g_heldWindow = nullptr;
  }
};

TEST_F(StartedProgramTest, RunsOnlyOnceItsStarterHasHandledItsQueuePaintsIncluded) {
  // The starter has a posted message and a paint pending when it starts the
  // program, and posts one more after: it handles all three before the
  // program runs (the program's WM_APP comes last).
  std::vector<UINT> handled;
  bool ranBeforePaint = true;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_PAINT) {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(GetCurrentProcessId()));
  wc.lpszClassName = u"Starter";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND w = CreateWindowExW(0, u"Starter", u"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(w, nullptr);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  PostMessageW(w, WM_USER, 0, 0);
  InvalidateRect(w, nullptr, TRUE);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(Start(u"Held.exe", nullptr, &pi));
  PostMessageW(w, WM_USER + 1, 0, 0);
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    handled.push_back(m.message);
    if (m.message == WM_PAINT) ranBeforePaint = g_heldRan;
    DispatchMessageW(&m);
    if (m.message == WM_APP) break;
  }
  EXPECT_EQ(handled, (std::vector<UINT>{WM_USER, WM_USER + 1, WM_PAINT, WM_APP}));
  EXPECT_FALSE(ranBeforePaint);
  cesim::host::EndProcess(pi.dwProcessId);
  DestroyWindow(w);
}

TEST_F(StartedProgramTest, RunsAsSoonAsItsStarterWaitsInAnyWay) {
  // Each way of waiting; each one returns only once the program ran, or by
  // itself.  A way that did not let the program run would leave it to the
  // limit, which says so on stderr.
  const std::u16string folder = u"\\Watched";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  struct Way {
    const char *what;
    std::function<void(DWORD processId)> wait;
  };
  const Way ways[] = {
      {"GetMessageW",
       [](DWORD) {
         MSG m;
         while (GetMessageW(&m, nullptr, 0, 0) > 0 && m.message != WM_APP) {
         }
       }},
      {"GetMessageW for one window, with other messages queued",
       [](DWORD) {
         // The program posts to the window; until then the window has nothing.
         PostThreadMessageW(GetCurrentThreadId(), WM_USER, 0, 0);
         MSG m;
         GetMessageW(&m, g_heldWindow, 0, 0);
       }},
      {"WaitMessage", [](DWORD) { WaitMessage(); }},
      {"PeekMessageW polling an empty queue",
       [](DWORD) {
         MSG m;
         while (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) || m.message != WM_APP) {
         }
       }},
      {"Sleep(0)", [](DWORD) { Sleep(0); }},
      {"Sleep", [](DWORD) { Sleep(10); }},
      {"SendMessageW to another thread's window",
       [](DWORD) {
         std::atomic<HWND> other{nullptr};
         std::thread t([&other] {
           WNDCLASSW wc = {};
           wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
             if (m == WM_APP) UntilTheProgramRan();
             if (m == WM_CLOSE) PostQuitMessage(0);
             return DefWindowProcW(h, m, w, l);
           };
           wc.lpszClassName = u"Other";
           RegisterClassW(&wc);
           other = CreateWindowExW(0, u"Other", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
           MSG m;
           while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
           DestroyWindow(other);
         });
         while (!other) std::this_thread::sleep_for(std::chrono::microseconds(100));
         SendMessageW(other, WM_APP, 0, 0);
         PostMessageW(other, WM_CLOSE, 0, 0);
         t.join();
       }},
      {"WaitForSingleObject with a time-out",
       [&folder](DWORD) {
         HANDLE n = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
         WaitForSingleObject(n, 10);
         FindCloseChangeNotification(n);
       }},
      {"ReadMsgQueue with a time-out",
       [](DWORD) {
         MSGQUEUEOPTIONS o = {sizeof(MSGQUEUEOPTIONS), 0, 0, 16, TRUE};
         HANDLE reader = CreateMsgQueue(u"StarterQueue", &o);
         o.bReadAccess = FALSE;
         HANDLE writer = CreateMsgQueue(u"StarterQueue", &o);
         char buffer[16];
         DWORD read = 0, flags = 0;
         EXPECT_FALSE(ReadMsgQueue(reader, buffer, sizeof buffer, &read, 10, &flags));
         EXPECT_EQ(GetLastError(), DWORD(ERROR_TIMEOUT));
         CloseMsgQueue(writer);
         CloseMsgQueue(reader);
       }},
      {"a critical section another thread holds",
       [](DWORD) {
         CRITICAL_SECTION cs;
         InitializeCriticalSection(&cs);
         std::atomic<bool> held{false};
         std::thread t([&] {
           EnterCriticalSection(&cs);
           held = true;
           UntilTheProgramRan();
           LeaveCriticalSection(&cs);
         });
         while (!held) std::this_thread::sleep_for(std::chrono::microseconds(100));
         EnterCriticalSection(&cs);
         LeaveCriticalSection(&cs);
         t.join();
         DeleteCriticalSection(&cs);
       }},
      {"WaitForProgramReady", [](DWORD pid) { cesim::host::WaitForProgramReady(pid, INFINITE); }},
      {"ProgramsIdle", [](DWORD) { cesim::host::ProgramsIdle(); }},
  };
  // The starter's own window, which the program posts to in one way.
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"Own";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND own = CreateWindowExW(0, u"Own", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(own, nullptr);
  testing::internal::CaptureStderr();
  for (const Way &way : ways) {
    SCOPED_TRACE(way.what);
    g_heldRan = false;
    g_heldWindow = std::string(way.what).find("one window") != std::string::npos ? own : nullptr;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(Start(u"Held.exe", nullptr, &pi));
    // Whatever the starter does short of waiting, the program has not run.
    PostMessageW(nullptr, WM_USER, 0, 0);
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_FALSE(g_heldRan);
    way.wait(pi.dwProcessId);
    EXPECT_TRUE(HeldProgramRan());
    cesim::host::EndProcess(pi.dwProcessId);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  DestroyWindow(own);
  // A starter that ends lets it run too.
  g_heldRan = false;
  std::thread([] {
    g_heldStarter = GetCurrentThreadId();
    PROCESS_INFORMATION pi = {};
    CreateProcessW(u"Held.exe", nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi);
  }).join();
  EXPECT_TRUE(HeldProgramRan());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("has not waited"), std::string::npos) << err;
}

}  // namespace
}  // namespace shell_test
