// The device image's registry file: import at boot, export at shutdown.
#include "KernelDevice.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

struct Stored {
  LONG rc;
  DWORD type;
  Bytes data;
};

Stored Query(const WCHAR *keyPath, const WCHAR *name, HKEY root = HKEY_LOCAL_MACHINE) {
  Stored s{ERROR_SUCCESS, 0, {}};
  HKEY key = nullptr;
  s.rc = RegOpenKeyExW(root, keyPath, 0, 0, &key);
  if (s.rc != ERROR_SUCCESS) return s;
  DWORD size = 0;
  s.rc = RegQueryValueExW(key, name, nullptr, &s.type, nullptr, &size);
  if (s.rc == ERROR_SUCCESS) {
    s.data.resize(size);
    s.rc = RegQueryValueExW(key, name, nullptr, &s.type, s.data.data(), &size);
  }
  RegCloseKey(key);
  return s;
}

Bytes Wide(const std::u16string &s, bool terminator = true) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<BYTE>(c));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminator) b.insert(b.end(), {0, 0});
  return b;
}

std::string Utf16LeWithBom(const std::u16string &s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

using RegFile = KernelDevice;

TEST_F(RegFile, ImportsTheVersion5FormatInUtf16) {
  WriteRegFile(Utf16LeWithBom(
      u"Windows Registry Editor Version 5.00\r\n"
      u"\r\n"
      u"; the device's settings\r\n"
      u"[HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Camera]\r\n"
      u"\"SensorType\"=dword:0000001f\r\n"
      u"@=\"Camera \\\"driver\\\" at C:\\\\cam\"\r\n"
      u"\r\n"
      u"[HKEY_LOCAL_MACHINE\\Software\\Norva\\Lumora]\r\n"
      u"\"ContactModeModule\"=hex(7):70,00,6f,00,75,00,74,00,6c,00,6f,00,6f,00,6b,00,00,00,\\\r\n"
      u"  74,00,6d,00,61,00,69,00,6c,00,00,00,00,00\r\n"
      u"\"Blob\"=hex:01,02,ff\r\n"
      u"\"Path\"=hex(2):25,00,00,00\r\n"
      u"\"Gone\"=dword:1\r\n"
      u"\"Gone\"=-\r\n"
      u"\"\u00dcml\u00e4ut\"=\"\u00e9t\u00e9\"\r\n"
      u"[HKLM\\Software\\Temp\\Sub]\r\n"
      u"\"x\"=dword:1\r\n"
      u"[-HKEY_LOCAL_MACHINE\\Software\\Temp]\r\n"));
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();

  Stored s = Query(u"Drivers\\BuiltIn\\Camera", u"SensorType");
  EXPECT_EQ(s.rc, ERROR_SUCCESS);
  EXPECT_EQ(s.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(s.data, (Bytes{0x1f, 0, 0, 0}));
  EXPECT_EQ(Query(u"Drivers\\BuiltIn\\Camera", nullptr).data, Wide(u"Camera \"driver\" at C:\\cam"));

  s = Query(u"Software\\Norva\\Lumora", u"ContactModeModule");
  EXPECT_EQ(s.type, static_cast<DWORD>(REG_MULTI_SZ));
  Bytes multi = Wide(u"poutlook");
  Bytes second = Wide(u"tmail");
  multi.insert(multi.end(), second.begin(), second.end());
  multi.insert(multi.end(), {0, 0});
  EXPECT_EQ(s.data, multi);
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"Blob").data, (Bytes{1, 2, 0xff}));
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"Path").type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"Gone").rc, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"\u00fcml\u00c4ut").data, Wide(u"\u00e9t\u00e9"));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Temp", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegFile, ImportsRegedit4InUtf8AndLatin1) {
  WriteRegFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"Name\"=\"caf\xc3\xa9\"\n");
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  EXPECT_EQ(Query(u"Software\\A", u"Name", HKEY_CURRENT_USER).data, Wide(u"caf\u00e9"));
  cesim::host::Shutdown();
  WriteRegFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"Name\"=\"caf\xe9\"\n");
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  EXPECT_EQ(Query(u"Software\\A", u"Name", HKEY_CURRENT_USER).data, Wide(u"caf\u00e9"));
}

TEST_F(RegFile, IllFormedFilesFailTheBootWithTheLine) {
  struct Case {
    const char *text;
    const char *where;
  };
  const Case cases[] = {
      {"Not a registry\n", ":1:"},
      {"REGEDIT4\n\"v\"=dword:1\n", ":2:"},                            // value before any key
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n", ":2:"},                  // no ]
      {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", ":2:"},                        // unknown root
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=dword:123456789\n", ":3:"},         // 9 digits
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"open\n", ":3:"},                  // unterminated text
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=\"C:\\dir\"\n", ":3:"},             // bad escape
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,zz\n", ":3:"},
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=hex:01,\\", ":3:"},                 // continues past the end
      {"REGEDIT4\n[HKLM\\A]\n\"v\"=str:1\n", ":3:"},
      {"REGEDIT4\n[HKLM\\A]\n\n\nrandom words\n", ":5:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    WriteRegFile(c.text);
    EXPECT_FALSE(Boot());
    std::string error = cesim::host::LastBootError();
    EXPECT_NE(error.find(regFile_.string() + c.where), std::string::npos) << error;
    EXPECT_FALSE(cesim::host::IsBooted());
    cesim::host::Shutdown();
  }
  // and a good file boots again afterwards
  WriteRegFile("REGEDIT4\n");
  EXPECT_TRUE(Boot());
}

TEST_F(RegFile, RoundTripKeepsEveryTypeAndByte) {
  struct Entry {
    std::u16string name;
    DWORD type;
    Bytes data;
  };
  Bytes longBlob;
  for (int i = 0; i < 200; ++i) longBlob.push_back(static_cast<BYTE>(i * 7));
  const std::vector<Entry> entries = {
      {u"Text", REG_SZ, Wide(u"plain text")},
      {u"NoTerminator", REG_SZ, Wide(u"abc", false)},
      {u"OddBytes", REG_SZ, Bytes{'a', 0, 'b'}},
      {u"TwoLines", REG_SZ, Wide(u"line1\r\nline2")},
      {u"EmbeddedNul", REG_SZ, Bytes{'a', 0, 0, 0, 'b', 0, 0, 0}},
      {u"Quotes \"and\" \\slashes\\", REG_SZ, Wide(u"\"\\\"")},
      {u"Unicode \u00e9\u4e2d", REG_SZ, Wide(u"\u00e9\u4e2d\U0001F600")},
      {u"", REG_SZ, Wide(u"default")},
      {u"Dword", REG_DWORD, Bytes{0x78, 0x56, 0x34, 0x12}},
      {u"ShortDword", REG_DWORD, Bytes{1, 2, 3}},
      {u"Empty", REG_BINARY, Bytes{}},
      {u"Long", REG_BINARY, longBlob},
      {u"Multi", REG_MULTI_SZ, Bytes{'a', 0, 0, 0, 0, 0}},
      {u"Qword", REG_QWORD, Bytes{1, 2, 3, 4, 5, 6, 7, 8}},
      {u"None", REG_NONE, Bytes{9}},
  };
  ASSERT_TRUE(Boot());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\RoundTrip\\Values", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  for (const Entry &e : entries)
    ASSERT_EQ(RegSetValueExW(key, e.name.c_str(), 0, e.type, e.data.data(), static_cast<DWORD>(e.data.size())),
              ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY empty = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"Empty\\Leaf", 0, nullptr, 0, 0, nullptr, &empty, nullptr), ERROR_SUCCESS);
  RegCloseKey(empty);
  cesim::host::Shutdown();

  std::string text = ReadRegFile();
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(text.find("\"Dword\"=dword:12345678\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Text\"=\"plain text\"\n"), std::string::npos);
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
  EXPECT_NE(text.find("\"NoTerminator\"=hex(1):61,00,62,00,63,00\n"), std::string::npos);
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u) << "readable lines";

  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  for (const Entry &e : entries) {
    SCOPED_TRACE(std::string(e.name.begin(), e.name.end()));
    Stored s = Query(u"Software\\RoundTrip\\Values", e.name.c_str());
    EXPECT_EQ(s.rc, ERROR_SUCCESS);
    EXPECT_EQ(s.type, e.type);
    EXPECT_EQ(s.data, e.data);
  }
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"Empty\\Leaf", 0, 0, &empty), ERROR_SUCCESS);
  RegCloseKey(empty);
  // values keep their order
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\RoundTrip\\Values", 0, 0, &key), ERROR_SUCCESS);
  WCHAR name[64];
  DWORD cch = 64;
  ASSERT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"NoTerminator");
  RegCloseKey(key);
}

TEST_F(RegFile, AnUnchangedRegistryLeavesTheUsersFileAlone) {
  const std::string original = "REGEDIT4\n; my notes\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:1\n";
  WriteRegFile(original);
  ASSERT_TRUE(Boot());
  DWORD size = 0;
  EXPECT_EQ(Query(u"A", u"v").rc, ERROR_SUCCESS);
  (void)size;
  cesim::host::Shutdown();
  EXPECT_EQ(ReadRegFile(), original);
}

TEST_F(RegFile, AMissingFileStartsEmptyAndIsWrittenWhenValuesAppear) {
  ASSERT_FALSE(std::filesystem::exists(regFile_));
  ASSERT_TRUE(Boot());
  cesim::host::Shutdown();
  EXPECT_FALSE(std::filesystem::exists(regFile_));
  ASSERT_TRUE(Boot());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Norva\\DebLogger", 0, nullptr, 0, 0, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExW(key, u"OutputType", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
  RegCloseKey(key);
  EXPECT_TRUE(cesim::host::SaveRegistry());
  EXPECT_NE(ReadRegFile().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norva\\DebLogger]\n\"OutputType\"=dword:00000001\n"),
            std::string::npos);
  cesim::host::Shutdown();
  ASSERT_TRUE(Boot());
  EXPECT_EQ(Query(u"\\SOFTWARE\\Norva\\DebLogger", u"OutputType").data, (Bytes{1, 0, 0, 0}));
}

}  // namespace
