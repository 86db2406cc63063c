// RegistryGetDWORD: the shell's results, and the output untouched on failure.
#include "ShellDevice.h"

#include <windows.h>
#include <regext.h>


namespace shell_test {
namespace {

// Seeds one registry key with values that differ in type and stored length, then checks what
// RegistryGetDWORD returns for each. SetUp fills the key through Set, and the tests mostly name it
// by root and path again, so each read has to find the stored value on its own. key_ stays open
// for the whole test, which lets a test rewrite a value between two reads or pass the open key as
// the root.
class RegistryGetDwordTest : public ShellDevice {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Test", 0, nullptr, 0, 0, nullptr, &key_, nullptr), 0);
    DWORD five = 5;
    Set(u"Number", REG_DWORD, &five, 4);
    Set(nullptr, REG_DWORD, &five, 4);  // the default value
    // Sizes are in bytes: one UTF-16 character and its terminator make 4, the length of a real
    // DWORD, so only the type tells this value apart.
    Set(u"Text", REG_SZ, u"5", 4);
    Set(u"Bytes", REG_BINARY, &five, 4);
    // The type is right here but only 2 bytes are stored, so a check of the type alone would
    // accept it.
    Set(u"Short", REG_DWORD, &five, 2);
    // The first byte is 5 and the rest are zero, so a reader that cut the value to 4 bytes would
    // get a plausible 5.
    const BYTE eight[8] = {5};
    Set(u"Long", REG_DWORD, eight, 8);
    Set(u"Big", REG_BINARY, std::string(100, 'x').data(), 100);
  }
  void TearDown() override {
    RegCloseKey(key_);
    ShellDevice::TearDown();
  }
  void Set(LPCWSTR name, DWORD type, const void *data, DWORD size) {
    RegSetValueExW(key_, name, 0, type, static_cast<const BYTE *>(data), size);
  }
  HKEY key_ = nullptr;
};

TEST_F(RegistryGetDwordTest, AnswersTheShellsResults) {
  struct Case {
    const char *what;
    HKEY root;
    LPCWSTR subKey;
    LPCWSTR value;
    HRESULT result;
  } cases[] = {
      {"number", HKEY_LOCAL_MACHINE, u"Software\\Test", u"Number", S_OK},
      {"default value", HKEY_LOCAL_MACHINE, u"Software\\Test", nullptr, S_OK},
      {"missing key", HKEY_LOCAL_MACHINE, u"Software\\None", u"Number", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"missing value", HKEY_LOCAL_MACHINE, u"Software\\Test", u"None", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"text", HKEY_LOCAL_MACHINE, u"Software\\Test", u"Text", E_DATATYPE_MISMATCH},
      {"binary", HKEY_LOCAL_MACHINE, u"Software\\Test", u"Bytes", E_DATATYPE_MISMATCH},
      {"short number", HKEY_LOCAL_MACHINE, u"Software\\Test", u"Short", E_DATATYPE_MISMATCH},
      {"long number", HKEY_LOCAL_MACHINE, u"Software\\Test", u"Long", E_DATATYPE_MISMATCH},
      {"large value", HKEY_LOCAL_MACHINE, u"Software\\Test", u"Big", E_DATATYPE_MISMATCH},
      {"no key", nullptr, u"Software\\Test", u"Number", E_INVALIDARG},
  };
  for (const Case &c : cases) {
    // The pattern is set afresh for each case and differs from 5, so any write on a failing path
    // shows up.
    DWORD out = 0xA5A5A5A5;
    EXPECT_EQ(RegistryGetDWORD(c.root, c.subKey, c.value, &out), c.result) << c.what;
    EXPECT_EQ(out, c.result == S_OK ? 5u : 0xA5A5A5A5u) << c.what;
  }
  EXPECT_EQ(RegistryGetDWORD(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Number", nullptr), E_INVALIDARG);
  DWORD out = 0;
  EXPECT_EQ(RegistryGetDWORD(key_, nullptr, u"Number", &out), S_OK);  // the open key itself
  EXPECT_EQ(out, 5u);
}

TEST_F(RegistryGetDwordTest, ReadsTheValueAfreshEachTime) {
  DWORD out = 0;
  ASSERT_EQ(RegistryGetDWORD(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Number", &out), S_OK);
  DWORD six = 6;
  // A result remembered from the first call would still give 5 here.
  Set(u"Number", REG_DWORD, &six, 4);
  ASSERT_EQ(RegistryGetDWORD(HKEY_LOCAL_MACHINE, u"Software\\Test", u"Number", &out), S_OK);
  EXPECT_EQ(out, 6u);
}

}  // namespace
}  // namespace shell_test
