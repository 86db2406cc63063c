// ShellExecuteEx as the module fills it in: a bare program name found by the
// device's search rules, the success flag and hInstApp, and documents opened
// through their file type.
#include "ShellDevice.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <mutex>


namespace shell_test {
namespace {

// Runs ShellExecuteEx against a camera program whose body is a lambda that records the command
// line it was started with. SetUp puts the program file on the device and registers the lambda
// under the same path; each test then builds a request with CameraRequest and looks at the fields
// the call filled in. Runs and test share commandLines_ under mutex_, so a test that expects
// entries waits for the program to exit before it calls CommandLines.
class ShellExecuteTest : public ShellDevice {
 protected:
  void SetUp() override {
    WriteProgramFile("Windows/Camera.exe");
    // The lambda writes to members of the fixture through this, so a run must not outlast the
    // fixture.
    Register(u"\\Windows\\Camera.exe", [this](HINSTANCE, LPWSTR lpCmdLine, int) {
      std::lock_guard<std::mutex> lock(mutex_);
      commandLines_.push_back(lpCmdLine);
      return 0;
    });
  }
  // The way the module starts the camera: everything zero but size, file, show.
  static SHELLEXECUTEINFO CameraRequest(LPCWSTR file) {
    SHELLEXECUTEINFO sei;
    // Clearing first leaves fMask, lpVerb, hInstApp and hProcess at zero, so a value found in the
    // last two after the call was put there by it.
    memset(&sei, 0, sizeof sei);
    sei.cbSize = sizeof sei;
    sei.lpFile = file;
    sei.nShow = SW_SHOW;
    return sei;
  }
  // The command lines of the camera's runs so far, in no particular order.
  std::vector<std::string> CommandLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto &c : commandLines_) out.push_back(Utf8(c));
    // Runs can finish in either order; sorting makes the result comparable, with the empty line
    // ahead of "-still".
    std::sort(out.begin(), out.end());
    return out;
  }

  std::mutex mutex_;
  std::vector<std::u16string> commandLines_;
};

TEST_F(ShellExecuteTest, StartsABareProgramNameFromTheWindowsFolder) {
  SHELLEXECUTEINFO sei = CameraRequest(u"Camera.exe");
  ASSERT_TRUE(ShellExecuteEx(&sei));
  // In hInstApp, values up to 32 are error codes, so a successful start has to be above that.
  EXPECT_GT(reinterpret_cast<uintptr_t>(sei.hInstApp), 32u);
  EXPECT_EQ(sei.hProcess, nullptr);  // not asked for

  SHELLEXECUTEINFO keep = CameraRequest(u"camera.EXE");
  keep.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  keep.lpParameters = u"-still";
  ASSERT_TRUE(ShellExecuteEx(&keep));
  ASSERT_NE(keep.hProcess, nullptr);
  // The number in the process handle serves as the process id that the host's wait function takes.
  const DWORD pid = static_cast<DWORD>(reinterpret_cast<uintptr_t>(keep.hProcess));
  ASSERT_TRUE(cesim::host::WaitForProgramExit(pid, 10000));
  // The first start returned no handle to wait on, so this call has to come before the command
  // lines are compared.
  EXPECT_TRUE(cesim::host::StopPrograms(10000));
  EXPECT_EQ(CommandLines(), (std::vector<std::string>{"", "-still"}));
}

TEST_F(ShellExecuteTest, FailuresSetTheFlagTheErrorAndHInstApp) {
  // The file has to exist, or its case would fail as a missing file before the file type is looked
  // at.
  device_.Write("My Documents/note.txt", "text");
  struct Case {
    const char16_t *file;
    ULONG mask;
    DWORD error;
    uintptr_t instApp;
  } cases[] = {
      {u"NoCamera.exe", 0, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {u"\\Nowhere\\Camera.exe", 0, ERROR_PATH_NOT_FOUND, SE_ERR_PNF},
      {u"\\My Documents\\note.txt", 0, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {u"Camera.exe", 0x100 /* not a CE mask */, ERROR_INVALID_PARAMETER, SE_ERR_FNF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(Utf8(c.file));
    SHELLEXECUTEINFO sei = CameraRequest(c.file);
    sei.fMask = c.mask;
    EXPECT_FALSE(ShellExecuteEx(&sei));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sei.hInstApp), c.instApp);
    EXPECT_EQ(sei.hProcess, nullptr);
  }
  SHELLEXECUTEINFO small = CameraRequest(u"Camera.exe");
  small.cbSize = 60;  // the device's size, not this host's
  EXPECT_FALSE(ShellExecuteEx(&small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Covers the table and the short structure together: none of the rejected requests may have
  // started the camera, even where the name was valid.
  EXPECT_TRUE(CommandLines().empty());
}

TEST_F(ShellExecuteTest, OpensADocumentWithTheProgramOfItsFileType) {
  device_.Write("My Documents/My Pictures/a b.gif", "GIF89a");
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u".gif", 0, nullptr, 0, 0, nullptr, &key, nullptr), 0);
  // The size is in bytes with the terminator: 7 characters plus 1, times 2, is 16.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(u"giffile"), 16);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"giffile\\Shell\\Open\\Command", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr),
            0);
  // The quotes around %1 keep a path with spaces as one argument. The program's own path is not
  // part of the command line it receives, so the run should record only what follows it, from
  // -view on.
  const WCHAR command[] = u"\"\\Windows\\Camera.exe\" -view \"%1\"";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(command), sizeof command);
  RegCloseKey(key);

  SHELLEXECUTEINFO sei = CameraRequest(u"\\My Documents\\My Pictures\\a b.gif");
  sei.fMask = SEE_MASK_NOCLOSEPROCESS;
  ASSERT_TRUE(ShellExecuteEx(&sei));
  // The camera records its command line while it runs, so the comparison below is valid only after
  // it has exited.
  ASSERT_TRUE(cesim::host::WaitForProgramExit(static_cast<DWORD>(reinterpret_cast<uintptr_t>(sei.hProcess)), 10000));
  EXPECT_EQ(CommandLines(), std::vector<std::string>{"-view \"\\My Documents\\My Pictures\\a b.gif\""});

  // A verb that the file type does not have.
  SHELLEXECUTEINFO print = CameraRequest(u"\\My Documents\\My Pictures\\a b.gif");
  // The document and its type resolve as before and only Open is registered, so the verb alone
  // causes this failure.
  print.lpVerb = u"print";
  EXPECT_FALSE(ShellExecuteEx(&print));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(print.hInstApp), static_cast<uintptr_t>(SE_ERR_NOASSOC));
}

}  // namespace
}  // namespace shell_test
