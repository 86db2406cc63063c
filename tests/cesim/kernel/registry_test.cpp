// The registry functions of the emulated device.
#include "KernelDevice.h"

#include <cesim/registry.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Fixture for the tests that need a booted device. SetUp boots it after the base class has done
// its own set-up, and the two helpers check for success themselves, so a test can build keys and
// values in one line and keep its own checks for the behaviour in question. The tests rely on
// starting with no key handle open.
class Registry : public KernelDevice {
 protected:
  void SetUp() override {
    KernelDevice::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body, so no registry call runs
    // against a device that did not boot.
    ASSERT_TRUE(Boot());
  }

  // The check is not fatal: after a failure the test goes on with whatever the call left in key.
  // The caller owns the handle and has to close it, or it stays in the open-key count.
  HKEY Create(const WCHAR *path, DWORD *disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, 0, nullptr, &key, disposition),
              ERROR_SUCCESS);
    return key;
  }

  // The length 4 is the size of a DWORD. The bytes are those of the local parameter, so the value
  // read back later must be a copy taken during the call.
  static void SetDword(HKEY key, const WCHAR *name, DWORD value) {
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), 4), ERROR_SUCCESS);
  }
};

TEST_F(Registry, CreateReportsDispositionAndMakesIntermediateKeys) {
  DWORD disposition = 0;
  // One call makes all three levels; the disposition speaks for the last one, DebLogger.
  HKEY key = Create(u"SOFTWARE\\Norva\\DebLogger", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Same path in other letter case. A lookup that minded case would make a second tree here and
  // report REG_CREATED_NEW_KEY again.
  key = Create(u"software\\NORVA\\debLOGGER", &disposition);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  HKEY mid = nullptr;
  // No call named Norva as its target; it can be opened only because the first create made it on
  // the way to DebLogger.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva", 0, 0, &mid), ERROR_SUCCESS);
  RegCloseKey(mid);
  // spelling is kept from creation
  WCHAR name[32];
  // cch goes in as the room in characters and comes back as the length without the terminator: 32
  // in, 8 out for "SOFTWARE".
  DWORD cch = 32;
  EXPECT_EQ(RegEnumKeyExW(HKEY_LOCAL_MACHINE, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"SOFTWARE");
  EXPECT_EQ(cch, 8u);
}

TEST_F(Registry, PathsIgnoreCaseLeadingAndDoubledBackslashes) {
  // The handle is closed at once, so the opens below also show that a key outlives its last
  // handle.
  RegCloseKey(Create(u"SOFTWARE\\Norva\\Camera\\P1"));
  // The third spelling also ends in a backslash, so a trailing one must be ignored as well as a
  // doubled one.
  const WCHAR *spellings[] = {u"\\SOFTWARE\\Norva\\Camera\\P1", u"software\\norva\\camera\\p1",
                              u"SOFTWARE\\\\Norva\\Camera\\P1\\", u"\\Software\\Norva\\Camera\\P1"};
  for (const WCHAR *path : spellings) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    EXPECT_NE(key, nullptr);
    RegCloseKey(key);
  }
  // Starting from a non-null value lets the null check below prove that a failed open clears the
  // result instead of leaving it alone.
  HKEY key = reinterpret_cast<HKEY>(1);
  // Cleared first so that the check of GetLastError cannot pass on a code left by an earlier call.
  SetLastError(0);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"\\Software\\Norva\\UnitTester\\Lumora", 0, 0, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // the other roots are separate trees
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

// A subkey to create or delete must not begin with a backslash: such a path is
// refused with ERROR_BAD_PATHNAME (desktop Win32's code for it) whether the key
// exists or not, below a root or below an open key, and nothing is created or
// deleted.  An open takes it (see the test above).
TEST_F(Registry, CreateAndDeleteRefuseASubkeyBeginningWithABackslash) {
  // Kept open through the loop because it is the parent in the last case; it must be closed before
  // the handle count at the end.
  HKEY norva = Create(u"SOFTWARE\\Norva");
  RegCloseKey(Create(u"SOFTWARE\\Norva\\Camera"));
  // The cases are an existing key, a missing one, a bare backslash, and an existing key below an
  // open handle. All give the same error, so the answer depends on the first character and not on
  // a lookup.
  struct Case {
    HKEY parent;
    const WCHAR *path;
  } cases[] = {{HKEY_LOCAL_MACHINE, u"\\SOFTWARE\\Norva\\Camera"}, {HKEY_LOCAL_MACHINE, u"\\New"},
               {HKEY_LOCAL_MACHINE, u"\\"}, {norva, u"\\Camera"}};
  for (const Case &c : cases) {
    // Narrows the path character by character for the trace message, which works because these
    // paths are plain ASCII.
    SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    HKEY key = reinterpret_cast<HKEY>(1);
    SetLastError(0);
    EXPECT_EQ(RegCreateKeyExW(c.parent, c.path, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_BAD_PATHNAME);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
    EXPECT_EQ(RegDeleteKeyW(c.parent, c.path), ERROR_BAD_PATHNAME);
  }
  HKEY key = nullptr;
  // Had the backslash been skipped instead of refused, New would exist now and Camera would be
  // gone.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"New", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(norva, u"Camera", 0, 0, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  RegCloseKey(norva);
  // Every handle the test obtained is closed by now, so a count above zero would mean a refused
  // create had left one behind.
  EXPECT_EQ(cesim::host::OpenRegistryKeys(), 0u);
}

TEST_F(Registry, QueryValueSizesTypesAndShortBuffers) {
  HKEY key = Create(u"Software\\Microsoft\\Pictures\\Camera\\OEM");
  SetDword(key, u"DisableCamera", 1);
  // sizeof counts the terminator: 8 characters of 2 bytes make 16 bytes, the size the queries
  // below must report.
  const WCHAR text[] = u"3gp,mp4";
  ASSERT_EQ(RegSetValueExW(key, u"SupportedVideoFormat", 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                           sizeof text),
            ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // size only
  EXPECT_EQ(RegQueryValueExW(key, u"supportedvideoformat", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, sizeof text);
  // short buffer: ERROR_MORE_DATA with the size needed, buffer untouched
  BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  // size is in bytes and works both ways: 4 goes in as the room, 16 comes out as the need.
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"SupportedVideoFormat", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, sizeof text);
  EXPECT_EQ(small[0], 0xAA);
  // enough room
  WCHAR out[16];
  // 16 characters give 32 bytes of room, and the 16 stored bytes include the terminator, so out
  // can be read as a string.
  size = sizeof out;
  EXPECT_EQ(RegQueryValueExW(key, u"SupportedVideoFormat", nullptr, &type, reinterpret_cast<BYTE *>(out), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(out), u"3gp,mp4");
  // a DWORD read into 4 bytes, any value type accepted
  DWORD value = 0;
  // Set again before the call because the previous query overwrote it with the size of the text.
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"DisableCamera", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  // a text value read as a DWORD does not fit
  size = 4;
  // The type is not what fails here: 16 stored bytes do not go into the 4 offered.
  EXPECT_EQ(RegQueryValueExW(key, u"SupportedVideoFormat", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, reinterpret_cast<BYTE *>(&value), &size),
            ERROR_FILE_NOT_FOUND);
  // A data buffer without a size pointer is refused, since the call could not know how much room
  // there is.
  EXPECT_EQ(RegQueryValueExW(key, u"DisableCamera", nullptr, &type, reinterpret_cast<BYTE *>(&value), nullptr),
            ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, ValuesKeepTheirBytesEvenWithoutTerminator) {
  HKEY key = Create(u"Software\\Norva\\Lumora");
  const WCHAR text[] = {u'a', u'b', u'c'};  // no terminator
  // Three characters of 2 bytes are 6 bytes, so the stored value ends right after the c.
  ASSERT_EQ(RegSetValueExW(key, u"ContactModeModule", 0, REG_SZ, reinterpret_cast<const BYTE *>(text), 6),
            ERROR_SUCCESS);
  WCHAR out[8];
  // The filler makes an added terminator visible: out[3] stays '#' only if nothing is written past
  // the 6 bytes.
  std::fill(out, out + 8, u'#');
  DWORD type = 0, size = sizeof out;
  EXPECT_EQ(RegQueryValueExW(key, u"ContactModeModule", nullptr, &type, reinterpret_cast<BYTE *>(out), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  // The explicit length of 4 is needed because the data has no terminator at which the string
  // constructor could stop.
  EXPECT_EQ(std::u16string(out, 4), u"abc#");  // returned as stored, no terminator added
  // setting again with another type replaces the value in place
  SetDword(key, u"CONTACTMODEMODULE", 7);
  WCHAR name[32];
  DWORD cch = 32;
  size = 0;
  // A null data pointer asks for name, type and size only. The name still has its first spelling
  // although the second write used capitals.
  EXPECT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"ContactModeModule");
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size, 4u);
  // The call above used cch for its output too, so the room is put back before the next one.
  cch = 32;
  // Nothing at index 1 proves that the second write replaced the value and did not add another
  // beside it.
  EXPECT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, &type, nullptr, &size), ERROR_NO_MORE_ITEMS);
  // Null data with a length of 4 is refused, as there are no bytes to store.
  EXPECT_EQ(RegSetValueExW(key, u"x", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  RegCloseKey(key);
}

TEST_F(Registry, DefaultValueHasTheEmptyName) {
  HKEY key = Create(u"Software\\Norva");
  const WCHAR text[] = u"dflt";
  // A null name and an empty one mean the same value. It is set through null, read through the
  // empty name, deleted through null, and then missing under the empty name.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(text), sizeof text),
            ERROR_SUCCESS);
  WCHAR out[8];
  DWORD size = sizeof out;
  EXPECT_EQ(RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<BYTE *>(out), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(out), u"dflt");
  EXPECT_EQ(RegDeleteValueW(key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u""), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Registry, DeleteKeyTakesItsSubtreeAndOpenHandlesSeeItDeleted) {
  // This handle stays open on the lowest key while the delete below removes DebLogger, two levels
  // above it.
  HKEY open = Create(u"SOFTWARE\\Norva\\DebLogger\\Zone\\Lumora");
  SetDword(open, u"OutputEnable", 1);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"software\\norva\\DEBLOGGER"), ERROR_SUCCESS);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva\\DebLogger", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  // The delete stops at the named key: its parent Norva is still there.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva", 0, 0, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  DWORD value = 0, size = 4;
  // The handle is still recognised, so the error is ERROR_KEY_DELETED and not
  // ERROR_INVALID_HANDLE. Reading, writing and creating a subkey through it all answer alike.
  EXPECT_EQ(RegQueryValueExW(open, u"OutputEnable", nullptr, nullptr, reinterpret_cast<BYTE *>(&value), &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExW(open, u"OutputEnable", 0, REG_DWORD, reinterpret_cast<BYTE *>(&value), 4),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(open, u"Sub", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_KEY_DELETED);
  // A handle on a deleted key still has to be closed by its owner, and closing it succeeds.
  EXPECT_EQ(RegCloseKey(open), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ClosedAndBogusHandlesAreRefused) {
  HKEY key = Create(u"Software");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A second close is an error, not a silent success.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  HKEY sub = nullptr;
  EXPECT_EQ(RegOpenKeyExW(reinterpret_cast<HKEY>(0x1234), u"x", 0, 0, &sub), ERROR_INVALID_HANDLE);
  // The key exists, so the refusal comes from the null result pointer alone.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, nullptr), ERROR_INVALID_PARAMETER);
  // the predefined roots need no closing, and closing them does no harm
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
  // Opening below the root again shows that the close above did not disable it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &sub), ERROR_SUCCESS);
  RegCloseKey(sub);
}

TEST_F(Registry, EnumerationReportsShortNameBuffers) {
  // Made out of order on purpose of the check below: beta is created first, yet Alpha must come
  // back first, so the order goes by name and not by creation.
  RegCloseKey(Create(u"Root\\beta"));
  RegCloseKey(Create(u"Root\\Alpha"));
  RegCloseKey(Create(u"Root\\gamma"));
  HKEY root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Root", 0, 0, &root), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[16];
    // Declared inside the loop so that each call starts with the full room of 16 and not with the
    // length of the previous name.
    DWORD cch = 16;
    LONG rc = RegEnumKeyExW(root, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    // The only normal way out of the loop; any other error ends the test through the ASSERT below,
    // so the loop cannot spin on it.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"gamma"}));
  WCHAR tiny[5];
  DWORD cch = 5;  // "Alpha" needs 6 with its terminator
  EXPECT_EQ(RegEnumKeyExW(root, 0, tiny, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  RegCloseKey(root);
}

// Uses TEST and not TEST_F, so the fixture never boots a device. Even a predefined root is then an
// invalid handle.
TEST(RegistryWithoutDevice, EveryCallFailsCleanly) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(key, nullptr);
}

TEST_F(Registry, TheControlAPICountsOpenKeys) {
  using cesim::host::OpenRegistryKeys;
  EXPECT_EQ(OpenRegistryKeys(), 0u);
  // Counts as one open key: Software, made on the way, gets no handle of its own.
  HKEY a = Create(u"Software\\A");
  HKEY b = nullptr, same = nullptr, root = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &b), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A", 0, 0, &same), ERROR_SUCCESS);
  // The roots are no open keys, even when "opened" with an empty path.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, 0, &root), ERROR_SUCCESS);
  // The three are a, b and same. Handles are counted, not keys, so a and same count twice though
  // both are on Software\A.
  EXPECT_EQ(OpenRegistryKeys(), 3u);
  // A failed open opens nothing; a handle on a deleted key is still open.
  HKEY none = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, 0, &none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"Software\\A"), ERROR_SUCCESS);
  EXPECT_EQ(OpenRegistryKeys(), 3u);
  RegCloseKey(a);
  RegCloseKey(same);
  RegCloseKey(root);
  // Closing a and same takes the count from 3 to 1; closing root takes nothing off, as it was
  // never counted.
  EXPECT_EQ(OpenRegistryKeys(), 1u);
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  // The refused second close must not lower the count again.
  EXPECT_EQ(OpenRegistryKeys(), 1u);
  RegCloseKey(b);
  EXPECT_EQ(OpenRegistryKeys(), 0u);
  // A key left open is counted until the device shuts down.
  Create(u"Software\\Leaked");
  EXPECT_EQ(OpenRegistryKeys(), 1u);
  cesim::host::Shutdown();
  EXPECT_EQ(OpenRegistryKeys(), 0u);
}

// The device closes the keys a process left open when it ends; the keys of
// other processes stay open, and the control API counts what was closed.
TEST_F(Registry, KeysLeftOpenAreClosedWhenTheirProcessEnds) {
  using cesim::host::OpenRegistryKeys;
  using cesim::host::RegistryKeysClosedAtProcessEnd;
  // Handles belong to the process that is current when they are opened, so the test needs two
  // processes and switches between them with ActAs.
  DWORD leaky = cesim::host::CreateProcess(u"\\windows\\leaky.exe");
  DWORD other = cesim::host::CreateProcess(u"\\windows\\other.exe");
  ASSERT_TRUE(leaky && other);
  ASSERT_TRUE(cesim::host::ActAs(leaky));
  HKEY a = Create(u"Software\\A");
  HKEY b = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &b), ERROR_SUCCESS);
  HKEY root = nullptr;  // a root "opened" with an empty path is no handle of the process
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"", 0, 0, &root), ERROR_SUCCESS);
  // Switching away first means that leaky is not the current process when it ends.
  ASSERT_TRUE(cesim::host::ActAs(other));
  HKEY kept = Create(u"Software\\B");
  // a and b belong to leaky and kept to other; root is not counted.
  EXPECT_EQ(OpenRegistryKeys(), 3u);
  EXPECT_EQ(RegistryKeysClosedAtProcessEnd(), 0u);
  cesim::host::EndProcess(leaky);
  EXPECT_EQ(OpenRegistryKeys(), 1u);
  // Only a and b are counted as closed by the device; the close of kept below is an ordinary one.
  EXPECT_EQ(RegistryKeysClosedAtProcessEnd(), 2u);
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);
  DWORD v = 1;
  // The write shows that kept still works after the other process ended, not merely that it is
  // counted.
  EXPECT_EQ(RegSetValueExW(kept, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(kept), ERROR_SUCCESS);
  EXPECT_EQ(OpenRegistryKeys(), 0u);
  // a new boot starts the count afresh
  cesim::host::Shutdown();
  ASSERT_TRUE(Boot());
  // The count was 2 before the shutdown.
  EXPECT_EQ(RegistryKeysClosedAtProcessEnd(), 0u);
}

TEST_F(Registry, InjectedFailuresHitTheChosenCallsOnly) {
  using cesim::host::FailRegistryCalls;
  using cesim::host::RegistryCall;
  HKEY key = Create(u"Software\\A");
  // The second and third writes fail; nothing is stored by them.
  FailRegistryCalls(RegistryCall::SetValue, 1, 2, ERROR_OUTOFMEMORY);
  DWORD v = 5;
  // The numbers 1 and 2 above mean: let one matching call pass, then fail two. So "one" is stored,
  // "two" and "three" fail, and "four" is stored again.
  EXPECT_EQ(RegSetValueExW(key, u"one", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
  HKEY other = nullptr;
  // This open falls between the first and second write and does not use up any of the failures.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, 0, &other), ERROR_SUCCESS);  // not aimed at
  SetLastError(0);
  EXPECT_EQ(RegSetValueExW(key, u"two", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_OUTOFMEMORY);
  // An injected error is reported like a real one, through both the return value and GetLastError.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
  EXPECT_EQ(RegSetValueExW(key, u"three", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_OUTOFMEMORY);
  EXPECT_EQ(RegSetValueExW(key, u"four", 0, REG_DWORD, reinterpret_cast<BYTE *>(&v), 4), ERROR_SUCCESS);
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueExW(key, u"two", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegQueryValueExW(key, u"four", nullptr, nullptr, reinterpret_cast<BYTE *>(&v), &size), ERROR_SUCCESS);

  // Any call: the next one fails whatever it is; a failed create makes no key
  // and a failed close leaves the handle open.
  FailRegistryCalls(RegistryCall::Any, 0, 1, ERROR_ACCESS_DENIED);
  HKEY made = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, nullptr, 0, 0, nullptr, &made, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(made, nullptr);
  // The single failure was spent on the create, so this open gives the true answer: the key was
  // not made.
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\New", 0, 0, &made), ERROR_FILE_NOT_FOUND);
  FailRegistryCalls(RegistryCall::CloseKey, 0, 1, ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(other), ERROR_INVALID_HANDLE);
  // The two are key and other, which the failed close left open.
  EXPECT_EQ(cesim::host::OpenRegistryKeys(), 2u);
  // The injection is used up, so the same close now succeeds.
  EXPECT_EQ(RegCloseKey(other), ERROR_SUCCESS);

  // A new boot starts without injection.
  FailRegistryCalls(RegistryCall::Any, 0, 100);
  cesim::host::Shutdown();
  ASSERT_TRUE(Boot());
  // With 100 failures still pending, this create and the close after it would fail if the
  // injection outlived the shutdown.
  HKEY fresh = Create(u"Software\\Fresh");
  EXPECT_EQ(RegCloseKey(fresh), ERROR_SUCCESS);
}

}  // namespace
