// The loader: finding a library in the device folder, the order of its
// initialisers, DllMain and unload list, counting, per-process instances,
// exports by name and by ordinal, GetModuleFileNameW.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "../files/TempDevice.h"

namespace {

using cesim_test::TempDevice;

// Signatures through which the tests call the library's exports. GetProcAddressW carries no type
// information, so each must match the exported function exactly or the call is undefined.
typedef int (*IntFn)();
typedef int (*AddFn)(int, int);
typedef HINSTANCE (*InstanceFn)();

// The detour through void * avoids compiler warnings about casting between unlike function types.
// A missing export gives null, so the result may be called at once only where the export is known
// to exist.
template <class F> F Proc(HMODULE h, LPCWSTR name) { return reinterpret_cast<F>(reinterpret_cast<void *>(GetProcAddressW(h, name))); }

// The debug-port lines written since the last call, without line feeds.
std::vector<std::string> Events() {
  std::vector<std::string> out;
  // Taking the output also empties it, so a test can call Events() and drop the result to start
  // from a clean slate.
  for (const std::u16string &s : cesim::host::TakeDebugOutput()) {
    std::string a;
    for (char16_t c : s)
      if (c != u'\n') a += static_cast<char>(c);
    out.push_back(a);
  }
  return out;
}

// The buffer has one character more than the call is told about. The string is built from the
// returned length, so a failure, which returns 0, gives an empty string.
std::u16string ModuleFileName(HMODULE h, DWORD size = MAX_PATH) {
  std::vector<WCHAR> buf(size + 1, u'#');
  DWORD n = GetModuleFileNameW(h, buf.data(), size);
  return std::u16string(buf.data(), n);
}

// Gives each test a device folder of its own with a copy of the test library in Windows. The tests
// follow the library's life through the lines it writes to the debug port, which Events()
// collects.
class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    // copy_file does not make folders, so Windows has to exist first.
    std::filesystem::create_directories(dev.root() / "Windows");
    std::filesystem::copy_file(TESTDLL_PATH, dev.root() / "Windows" / "TestDll.dll");
    // Drops what was written during start-up, so that the first Events() of a test holds only the
    // library's lines.
    cesim::host::ClearDebugOutput();
  }
  TempDevice dev;
};

TEST_F(Loader, LifeOfALibrary) {
  // Neither folder nor extension is given; the loader has to find \Windows\TestDll.dll by itself.
  HMODULE h = LoadLibraryW(u"TestDll");
  ASSERT_NE(nullptr, h);
  // The initialisers run before DllMain is told of the attach.
  EXPECT_EQ((std::vector<std::string>{"init", "attach"}), Events());
  EXPECT_EQ(reinterpret_cast<HINSTANCE>(h), Proc<InstanceFn>(h, u"TestInstance")());
  EXPECT_EQ(u"\\Windows\\TestDll.dll", ModuleFileName(h));

  // A second load in the same process counts; the instance stays.
  EXPECT_EQ(h, LoadLibraryW(u"\\WINDOWS\\testdll.dll"));
  // TestCounter returns one more on each call. The 1 here and the 2 after the first FreeLibrary
  // show that the library's data lived on in between.
  EXPECT_EQ(1, Proc<IntFn>(h, u"TestCounter")());
  // Takes the count from 2 to 1, so nothing is unloaded and no line is written.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(2, Proc<IntFn>(h, u"TestCounter")());

  // The last FreeLibrary: DllMain detach, then the unload list and destructors.
  EXPECT_TRUE(FreeLibrary(h));
  EXPECT_EQ((std::vector<std::string>{"detach", "dtor", "unload"}), Events());
  EXPECT_EQ(nullptr, GetProcAddressW(h, u"TestCounter"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_FALSE(FreeLibrary(h));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(0u, GetModuleFileNameW(h, nullptr, 0));

  // A fresh load is a fresh instance with a new handle.
  HMODULE again = LoadLibraryW(u"testdll.dll");
  ASSERT_NE(nullptr, again);
  EXPECT_NE(h, again);
  // Counting starts at 1 again, so no data is carried over from the unloaded instance.
  EXPECT_EQ(1, Proc<IntFn>(again, u"TestCounter")());
  EXPECT_TRUE(FreeLibrary(again));
}

// With handle reuse on, a library loaded again after its last FreeLibrary
// comes back at its old handle (a fresh instance all the same); a library
// still loaded, another process and a reload with reuse off get new ones.
TEST_F(Loader, ReloadAtTheSameHandleWhenAsked) {
  cesim::host::ReuseLibraryHandles(true);
  HMODULE h = LoadLibraryW(u"TestDll.dll");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(1, Proc<IntFn>(h, u"TestCounter")());
  EXPECT_TRUE(FreeLibrary(h));
  HMODULE again = LoadLibraryW(u"\\Windows\\testdll.dll");
  EXPECT_EQ(h, again);
  EXPECT_EQ(1, Proc<IntFn>(again, u"TestCounter")());
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  HMODULE theirs = LoadLibraryW(u"TestDll.dll");
  EXPECT_NE(h, theirs);
  ASSERT_TRUE(cesim::host::ActAs(dev.process()));
  EXPECT_TRUE(FreeLibrary(again));
  cesim::host::ReuseLibraryHandles(false);
  HMODULE fresh = LoadLibraryW(u"TestDll.dll");
  EXPECT_NE(h, fresh);
  EXPECT_TRUE(FreeLibrary(fresh));
  Events();
}

TEST_F(Loader, EachProcessHasItsOwnInstance) {
  HMODULE mine = LoadLibraryW(u"TestDll.dll");
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(1, Proc<IntFn>(mine, u"TestCounter")());
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(cesim::host::ActAs(other));
  HMODULE theirs = LoadLibraryW(u"TestDll.dll");
  ASSERT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
  // The first instance has already counted to 1, so another 1 here means separate data.
  EXPECT_EQ(1, Proc<IntFn>(theirs, u"TestCounter")());
  // The lookup answers for the current process and gives its own instance, not the one loaded
  // first.
  EXPECT_EQ(theirs, GetModuleHandleW(u"testdll"));
  // Drops the lines of both loads, leaving only those of the process end for the check below.
  Events();
  // The process ends: its library is detached and unloaded, ours stays.
  ASSERT_TRUE(cesim::host::ActAs(dev.process()));
  cesim::host::EndProcess(other);
  EXPECT_EQ((std::vector<std::string>{"detach", "dtor", "unload"}), Events());
  EXPECT_EQ(nullptr, GetProcAddressW(theirs, u"TestCounter"));
  // Goes on from 1, so the end of the other process did not touch this instance.
  EXPECT_EQ(2, Proc<IntFn>(mine, u"TestCounter")());
  EXPECT_EQ(mine, GetModuleHandleW(u"TestDll.dll"));
  // Shutdown unloads what is still loaded.
  cesim::host::Shutdown();
  EXPECT_EQ((std::vector<std::string>{"detach", "dtor", "unload"}), Events());
}

TEST_F(Loader, ExportsByNameAndOrdinal) {
  HMODULE h = LoadLibraryW(u"\\Windows\\TestDll.dll");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(5, Proc<AddFn>(h, u"TestAdd")(2, 3));
  EXPECT_EQ(5, Proc<AddFn>(h, MAKEINTRESOURCEW(1))(2, 3));
  // Name and ordinal lead to the same address, not merely to functions that behave alike.
  EXPECT_EQ(GetProcAddressW(h, u"TestCounter"), GetProcAddressW(h, MAKEINTRESOURCEW(2)));
  EXPECT_EQ(8, Proc<IntFn>(h, u"TestByNameOnly")());
  // Ordinal only.
  EXPECT_EQ(7, Proc<IntFn>(h, MAKEINTRESOURCEW(7))());
  // Names and ordinals that must not resolve. "testadd" differs from the export TestAdd only in
  // case, so export names are case-sensitive although library file names are not.
  struct Missing {
    LPCWSTR name;
  } missing[] = {{u"TestHidden"}, {u"InternalHelper"}, {u"_Z14InternalHelperv"}, {u"GetTickCount"},
                 {u"testadd"},    {u"DllMainX"},       {MAKEINTRESOURCEW(4)},   {MAKEINTRESOURCEW(0)},
                 {u""},           {u"T\u00e9st"}};
  for (const Missing &m : missing) {
    // The loop variable is a reference into the array, so the pointer difference is the index of
    // the case.
    SCOPED_TRACE(testing::Message() << "case " << (&m - missing));
    SetLastError(0);
    EXPECT_EQ(nullptr, GetProcAddressW(h, m.name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PROC_NOT_FOUND), GetLastError());
  }
  EXPECT_EQ(nullptr, GetProcAddressW(nullptr, u"TestAdd"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  EXPECT_EQ(nullptr, GetProcAddressW(reinterpret_cast<HMODULE>(0x40010004), u"TestAdd"));
  FreeLibrary(h);
}

TEST_F(Loader, LoadFailures) {
  dev.Write("Windows/Bogus.dll", "not a library");
  // Lies outside the device's root folder; the path with ".." below tries to reach it and must be
  // denied.
  std::ofstream(dev.base() / "Outside.dll") << "x";
  std::filesystem::create_directories(dev.root() / "Program Files");
  std::filesystem::copy_file(TESTDLL_PATH, dev.root() / "Program Files" / "Other.dll");
  struct Case {
    LPCWSTR name;
    DWORD error;
  } cases[] = {
      {u"Missing.dll", ERROR_MOD_NOT_FOUND},
      {u"\\Windows\\Missing.dll", ERROR_MOD_NOT_FOUND},
      {u"Other.dll", ERROR_MOD_NOT_FOUND},  // only "\Windows\" and "\" are searched
      {u"Bogus", ERROR_BAD_EXE_FORMAT},
      {u"\\..\\Outside.dll", ERROR_ACCESS_DENIED},
      {u"", ERROR_INVALID_PARAMETER},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryW(c.name));
    EXPECT_EQ(c.error, GetLastError());
  }
  // The bare name failed above, but the full path loads the file. The module name then shows the
  // spelling on disk, Other.dll, not the one asked for.
  HMODULE other = LoadLibraryW(u"\\Program Files\\other.dll");
  EXPECT_NE(nullptr, other);
  EXPECT_EQ(u"\\Program Files\\Other.dll", ModuleFileName(other));
  FreeLibrary(other);
  Events();

  // A DllMain that refuses the attach: detach follows, and the library goes.
  dev.Write("fail-attach", "");
  // With the file fail-attach in place the library refuses the attach, and the load returns null
  // although the file itself is sound.
  EXPECT_EQ(nullptr, LoadLibraryW(u"TestDll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_DLL_INIT_FAILED), GetLastError());
  // The failed load runs the full sequence down to unload, so nothing stays loaded.
  EXPECT_EQ((std::vector<std::string>{"init", "attach", "detach", "dtor", "unload"}), Events());
  EXPECT_EQ(nullptr, GetModuleHandleW(u"TestDll"));
}

// What a planted link, a swapped folder or a special file in the device folder
// can make the loader load: nothing from outside it.  The library outside is
// not loadable, so loading it would show as ERROR_BAD_EXE_FORMAT.
TEST_F(Loader, OnlyWhatTheDeviceFolderHoldsIsLoaded) {
  const std::filesystem::path outside = dev.base() / "outside";
  std::filesystem::create_directories(outside / "Windows");
  std::ofstream(outside / "Windows" / "TestDll.dll") << "outside";
  std::ofstream(outside / "Lib.dll") << "outside";
  std::filesystem::create_symlink(outside / "Lib.dll", dev.root() / "Windows" / "Out.dll");
  ASSERT_EQ(::mkfifo((dev.root() / "Windows" / "Fifo.dll").c_str(), 0644), 0);
  std::filesystem::create_directories(dev.root() / "Windows" / "Folder.dll");
  for (LPCWSTR name : {u"\\Windows\\Out.dll", u"\\Windows\\Fifo.dll", u"\\Windows\\Folder.dll"}) {
    SetLastError(0);
    EXPECT_EQ(nullptr, LoadLibraryW(name));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  }
  EXPECT_EQ(nullptr, LoadLibraryW(u"Fifo.dll"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());

  // The device's root replaced by a link to another folder after boot: the
  // device keeps its own folder (the descriptor it booted with).
  std::filesystem::rename(dev.root(), dev.base() / "root.kept");
  std::filesystem::create_symlink(outside, dev.root());
  HMODULE h = LoadLibraryW(u"\\Windows\\TestDll.dll");
  ASSERT_NE(nullptr, h) << GetLastError();
  EXPECT_EQ(u"\\Windows\\TestDll.dll", ModuleFileName(h));
  EXPECT_TRUE(FreeLibrary(h));
  std::filesystem::remove(dev.root());
  std::filesystem::rename(dev.base() / "root.kept", dev.root());
}

// No copy of a loaded library is left on the host's disk, whatever way the
// process ends: the copies live in memory.
TEST_F(Loader, LeavesNoCopyOnDisk) {
  const char *tmp = getenv("TMPDIR");
  const std::filesystem::path temp = tmp && *tmp ? tmp : "/tmp";
  const std::string mine = "cesim-" + std::to_string(::getpid()) + "-";
  auto copies = [&] {
    int n = 0;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(temp, ec))
      n += e.path().filename().string().rfind(mine, 0) == 0;
    return n;
  };
  // A file of an earlier process that had this id (an older loader's copy,
  // a killed run's) may be there already: only what the load adds counts.
  const int before = copies();
  HMODULE h = LoadLibraryW(u"TestDll");
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(before, copies());
  FreeLibrary(h);
}

TEST_F(Loader, ModuleFileNames) {
  // A null handle stands for the program of the current process.
  EXPECT_EQ(u"\\windows\\pimg.exe", ModuleFileName(nullptr));
  DWORD other = cesim::host::CreateProcess(u"\\Windows\\Camera.exe");
  // As on Windows CE 5: a process id names that process's program.
  EXPECT_EQ(u"\\Windows\\Camera.exe", ModuleFileName(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(other))));
  EXPECT_EQ(u"\\windows\\pimg.exe",
            ModuleFileName(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(GetCurrentProcessId()))));
  EXPECT_EQ(u"\\windows\\pimg.exe", ModuleFileName(GetModuleHandleW(nullptr)));
  // Too small a buffer: cut and terminated.
  EXPECT_EQ(u"\\win", ModuleFileName(nullptr, 5));
  WCHAR buf[8];
  // Room for 5 characters holds 4 and the terminator, so the path is cut to "\win" and the
  // terminator is at index 4.
  EXPECT_EQ(4u, GetModuleFileNameW(nullptr, buf, 5));
  EXPECT_EQ(0, buf[4]);
  EXPECT_EQ(0u, GetModuleFileNameW(nullptr, buf, 0));
  EXPECT_EQ(0u, GetModuleFileNameW(nullptr, nullptr, 5));
  EXPECT_EQ(0u, GetModuleFileNameW(reinterpret_cast<HMODULE>(0x12345), buf, 8));
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
  cesim::host::EndProcess(other);
  // Once the process has ended, its id no longer names a program.
  EXPECT_EQ(0u, GetModuleFileNameW(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(other)), buf, 8));
}

}  // namespace
