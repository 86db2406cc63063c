// The device image's registry file: import at boot, export at shutdown.
#include "KernelDevice.h"

#include <cesim/registry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Outcome of one lookup. type and data count only when rc is ERROR_SUCCESS; if the key can't be
// opened they stay 0 and empty.
struct Stored {
  LONG rc;
  DWORD type;
  Bytes data;
};

// Reads one value in two passes, the first for its size and the second for its bytes, through a
// key handle opened and closed here. A null or empty name asks for the key's default value, the
// one written as "@" in the file.
Stored Query(const WCHAR *keyPath, const WCHAR *name, HKEY root = HKEY_LOCAL_MACHINE) {
  Stored s{ERROR_SUCCESS, 0, {}};
  HKEY key = nullptr;
  s.rc = RegOpenKeyExW(root, keyPath, 0, 0, &key);
  // No handle was opened on this path, so there is nothing to close.
  if (s.rc != ERROR_SUCCESS) return s;
  DWORD size = 0;
  s.rc = RegQueryValueExW(key, name, nullptr, &s.type, nullptr, &size);
  if (s.rc == ERROR_SUCCESS) {
    // The buffer must have its size before the second call writes into it. For a value of zero
    // bytes data() may be null, which turns that call into another size query; the result is still
    // an empty value with its type.
    s.data.resize(size);
    s.rc = RegQueryValueExW(key, name, nullptr, &s.type, s.data.data(), &size);
  }
  RegCloseKey(key);
  return s;
}

// Builds the bytes a registry string is stored as: UTF-16, low byte first. "é" (U+00E9) gives E9
// 00, and the terminator adds 00 00. A character outside the basic plane is two units in the input
// and so becomes four bytes. Without the terminator the result is a string value that lacks its
// final NUL.
Bytes Wide(const std::u16string &s, bool terminator = true) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<BYTE>(c));
    b.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminator) b.insert(b.end(), {0, 0});
  return b;
}

// Makes file content, not value data: a byte-order mark, then each unit low byte first, with no
// terminator. Bytes are appended one at a time, so the zero high bytes of ASCII text stay in the
// string.
std::string Utf16LeWithBom(const std::u16string &s) {
  std::string out = "\xFF\xFE";
  for (char16_t c : s) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}

using RegFile = KernelDevice;

// Later lines of the file act on earlier ones: "Gone" is set and then deleted, and Temp\Sub is
// created and then removed along with its parent. So the checks cover the order of processing as
// well as the syntax of each line.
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
  // dword:0000001f is a number in the file but is stored as little-endian bytes, 1f 00 00 00.
  EXPECT_EQ(s.data, (Bytes{0x1f, 0, 0, 0}));
  EXPECT_EQ(Query(u"Drivers\\BuiltIn\\Camera", nullptr).data, Wide(u"Camera \"driver\" at C:\\cam"));

  s = Query(u"Software\\Norva\\Lumora", u"ContactModeModule");
  EXPECT_EQ(s.type, static_cast<DWORD>(REG_MULTI_SZ));
  // A multi-string is its terminated strings followed by one more NUL: 18 bytes for the first, 12
  // for the second and 2 for the end make 32. The file spreads them over two lines, so the
  // backslash and the indent of the next line must add nothing.
  Bytes multi = Wide(u"poutlook");
  Bytes second = Wide(u"tmail");
  multi.insert(multi.end(), second.begin(), second.end());
  multi.insert(multi.end(), {0, 0});
  EXPECT_EQ(s.data, multi);
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"Blob").data, (Bytes{1, 2, 0xff}));
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"Path").type, static_cast<DWORD>(REG_EXPAND_SZ));
  // The queries before this one opened the same key, so the error speaks of the value and not of
  // the key.
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"Gone").rc, ERROR_FILE_NOT_FOUND);
  // Both accented letters have the opposite case from the file, which shows that names match
  // without regard to case beyond ASCII too.
  EXPECT_EQ(Query(u"Software\\Norva\\Lumora", u"\u00fcml\u00c4ut").data, Wide(u"\u00e9t\u00e9"));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Temp", 0, 0, &key), ERROR_FILE_NOT_FOUND);
}

// The same "é" arrives as two bytes and as one. C3 A9 is valid UTF-8; E9 followed by a quote is
// not, so the second file is read as Latin-1. Both must end up as U+00E9.
TEST_F(RegFile, ImportsRegedit4InUtf8AndLatin1) {
  WriteRegFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\A]\n\"Name\"=\"caf\xc3\xa9\"\n");
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  EXPECT_EQ(Query(u"Software\\A", u"Name", HKEY_CURRENT_USER).data, Wide(u"caf\u00e9"));
  // The import happens at boot, so the running device has to go down before a new file can take
  // effect.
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
    // A refused file must not leave a half-started device behind.
    EXPECT_FALSE(cesim::host::IsBooted());
    // Called after a failed boot as well, so that each case starts from the same state.
    cesim::host::Shutdown();
  }
  // and a good file boots again afterwards
  WriteRegFile("REGEDIT4\n");
  // The header alone is a complete, empty registry file.
  EXPECT_TRUE(Boot());
}

// Sets values through the API, lets the shutdown save them, checks the text of the file, then
// boots from that file and compares types and bytes. Both halves are needed: the text checks fix
// the format, and the second boot shows that nothing was lost in it.
TEST_F(RegFile, RoundTripKeepsEveryTypeAndByte) {
  struct Entry {
    std::u16string name;
    DWORD type;
    Bytes data;
  };
  Bytes longBlob;
  // The cast wraps at 256, so i = 37 gives 259 and is stored as 3. As 7 is odd, the 200 bytes are
  // all different, and a lost or swapped one shows up.
  for (int i = 0; i < 200; ++i) longBlob.push_back(static_cast<BYTE>(i * 7));
  // Several entries don't fit the plain notation of their type: strings without a terminator, with
  // an odd byte count, a line break or an inner NUL, and a REG_DWORD of three bytes. They must
  // come back byte for byte, not tidied into a regular value. The order matters too, as the
  // enumeration at the end relies on it.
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
  // The size passed is the exact length of the data, so a missing terminator or an odd byte is
  // stored as it is.
  for (const Entry &e : entries)
    ASSERT_EQ(RegSetValueExW(key, e.name.c_str(), 0, e.type, e.data.data(), static_cast<DWORD>(e.data.size())),
              ERROR_SUCCESS);
  RegCloseKey(key);
  HKEY empty = nullptr;
  // A key with neither values nor subkeys is mentioned by nothing else in the file, so it survives
  // only if the save writes a section for it.
  ASSERT_EQ(RegCreateKeyExW(HKEY_USERS, u"Empty\\Leaf", 0, nullptr, 0, 0, nullptr, &empty, nullptr), ERROR_SUCCESS);
  RegCloseKey(empty);
  // The shutdown writes the file that the rest of the test reads.
  cesim::host::Shutdown();

  std::string text = ReadRegFile();
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  // The stored bytes 78 56 34 12 are written as the number they form, 12345678.
  EXPECT_NE(text.find("\"Dword\"=dword:12345678\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Text\"=\"plain text\"\n"), std::string::npos);
  EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);
  // Quoted text stands for a string with its terminator, so these six bytes need the hex form with
  // the string type, 1, in brackets.
  EXPECT_NE(text.find("\"NoTerminator\"=hex(1):61,00,62,00,63,00\n"), std::string::npos);
  // Measures each line without its newline. The 200 bytes of "Long" would take 599 characters on
  // one line, two digits each and 199 commas, so the save has to fold them.
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - at, 80u) << "readable lines";

  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  for (const Entry &e : entries) {
    SCOPED_TRACE(std::string(e.name.begin(), e.name.end()));
    // For the entry with the empty name this reads the default value, saved as "@".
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
  // Index 1 is the second value set, after "Text"; the order has to survive both the save and the
  // import.
  ASSERT_EQ(RegEnumValueW(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), u"NoTerminator");
  RegCloseKey(key);
}

// The old header and the comment line are things a save would not reproduce, so an identical file
// at the end proves that none was written.
TEST_F(RegFile, AnUnchangedRegistryLeavesTheUsersFileAlone) {
  const std::string original = "REGEDIT4\n; my notes\n[HKEY_LOCAL_MACHINE\\A]\n\"v\"=dword:1\n";
  WriteRegFile(original);
  ASSERT_TRUE(Boot());
  DWORD size = 0;
  // Opening a key and reading a value must not count as a change.
  EXPECT_EQ(Query(u"A", u"v").rc, ERROR_SUCCESS);
  (void)size;
  cesim::host::Shutdown();
  EXPECT_EQ(ReadRegFile(), original);
}

// A device without a registry file boots empty, and as long as nothing changes its shutdown
// creates no file.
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
  // Saves while the device is still running, so the file can be checked before the shutdown has
  // any part in it.
  EXPECT_TRUE(cesim::host::SaveRegistry());
  EXPECT_NE(ReadRegFile().find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norva\\DebLogger]\n\"OutputType\"=dword:00000001\n"),
            std::string::npos);
  cesim::host::Shutdown();
  ASSERT_TRUE(Boot());
  // The path starts with a backslash, which the lookup is expected to accept.
  EXPECT_EQ(Query(u"\\SOFTWARE\\Norva\\DebLogger", u"OutputType").data, (Bytes{1, 0, 0, 0}));
}

// ---- hostile registry files -------------------------------------------------------------

std::string ReadHost(const std::filesystem::path &p) {
  // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string,
  // which fails a comparison with any expected text.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes the registry differ from its file, so that the next save or shutdown really writes; an
// unchanged registry leaves the file alone. A failed ASSERT here ends only this helper, and the
// calling test goes on.
void SetValueNow() {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Changed", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4);
  RegCloseKey(key);
}

// Checks both directions: a save must replace a link at the registry's name without touching its
// target, and a boot must refuse to read through such a link.
TEST_F(RegFile, TheSaveNeverWritesThroughALink) {
  // Host files outside the device that links point to.
  const std::filesystem::path outside = dir_ / "outside";
  std::filesystem::create_directories(outside);
  const std::string precious = "the user's own file\n";
  std::ofstream(outside / "precious") << precious;
  std::ofstream(outside / "other") << precious;

  WriteRegFile("REGEDIT4\n[HKLM\\A]\n\"v\"=dword:1\n");
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  // Without a change the shutdown would write nothing, and the checks on the link targets would
  // pass for no reason.
  SetValueNow();
  // Links planted while the device runs: at the name the save once used for its
  // temporary file, and in place of the registry file itself.
  std::filesystem::create_symlink(outside / "precious", dir_ / "registry.reg.tmp");
  // A link can't be created over an existing name, so the real file goes first.
  std::filesystem::remove(regFile_);
  std::filesystem::create_symlink(outside / "other", regFile_);
  cesim::host::Shutdown();

  EXPECT_EQ(ReadHost(outside / "precious"), precious);
  EXPECT_EQ(ReadHost(outside / "other"), precious);
  // The save neither follows the planted link nor removes it.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "registry.reg.tmp"));
  // The link at the registry's name was replaced by the registry itself.
  EXPECT_FALSE(std::filesystem::is_symlink(regFile_));
  EXPECT_NE(ReadRegFile().find("[HKEY_LOCAL_MACHINE\\Software\\Changed]\n\"v\"=dword:00000001\n"), std::string::npos);
  // No temporary file is left behind.
  int entries = 0;
  // The iterator doesn't descend, so the files inside "outside" are not counted; a forgotten
  // temporary file would be a fifth entry.
  for (const auto &e : std::filesystem::directory_iterator(dir_)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 4) << "root, outside, registry.reg and the planted link";

  // A registry file that is a link is not read: the device's registry is its own.
  std::filesystem::remove(regFile_);
  std::filesystem::create_symlink(outside / "other", regFile_);
  EXPECT_FALSE(Boot());
  // The target isn't a registry file either, so the test asks for this message to show that the
  // link itself was the reason.
  EXPECT_NE(cesim::host::LastBootError().find("is a symbolic link"), std::string::npos)
      << cesim::host::LastBootError();
}

TEST_F(RegFile, ASaveThatCannotBeWrittenKeepsTheOldFile) {
  const std::string original = "REGEDIT4\n[HKLM\\A]\n\"v\"=dword:1\n";
  WriteRegFile(original);
  ASSERT_TRUE(Boot());
  SetValueNow();
  // Root passes the permission check that this test relies on to make the save fail.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  // A folder without write permission accepts no new or renamed entries, though the registry file
  // in it stays readable.
  ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
  EXPECT_FALSE(cesim::host::SaveRegistry());
  // Write permission has to return before the test ends, or the folder's entries could not be
  // removed.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(ReadRegFile(), original);
}

// A plain read of the pipe would wait for a writer that never comes, and one of /dev/zero would
// never end. The kind of file has to be checked before its content is read, and so this test
// finishes at all.
TEST_F(RegFile, NoRegularFileOrTooLargeIsRefusedWithWhatItIs) {
  std::filesystem::create_directories(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const std::filesystem::path huge = dir_ / "huge.reg";
  {
    // The stream is a temporary that closes at the end of the statement, so the header is on disk
    // before the file is resized.
    std::ofstream(huge) << "REGEDIT4\n";
  }
  // One byte over the limit, 67108865, is the smallest size that must be refused.
  std::filesystem::resize_file(huge, cesim::host::kRegistryFileMaxBytes + 1);  // sparse
  const struct {
    std::filesystem::path file;
    const char *message;
  } cases[] = {
      {"/dev/zero", "is a character device"},
      {dir_ / "folder", "is a folder"},
      {dir_ / "pipe", "is a named pipe"},
      {huge, "bytes; at most 67108864 (64 MiB) are read"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.string());
    // The options are filled in here because every case boots with a registry file of its own.
    cesim::host::BootOptions o;
    o.root = root_;
    o.registryFile = c.file;
    o.echoDebugPort = false;
    EXPECT_FALSE(cesim::host::Boot(o));
    std::string error = cesim::host::LastBootError();
    EXPECT_NE(error.find(c.file.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

std::string DeepFile(size_t levels, const std::string &name) {
  std::string path = "HKEY_LOCAL_MACHINE";
  for (size_t i = 0; i < levels; ++i) path += "\\" + name;
  return "Windows Registry Editor Version 5.00\n\n; deep\n[" + path + "]\n\"leaf\"=dword:00000007\n";
}

TEST_F(RegFile, DeepKeysAreRefusedBeyondTheLimitAndSavedInLinearSize) {
  // Far beyond the limit: refused with its line, nothing left over.
  WriteRegFile(DeepFile(20000, "k"));
  EXPECT_FALSE(Boot());
  EXPECT_NE(cesim::host::LastBootError().find(regFile_.string() + ":4: the key is 20000 levels deep; a key may be "
                                                                  "at most 512 levels below its root"),
            std::string::npos)
      << cesim::host::LastBootError().substr(0, 300);

  // At the limit, with long names: read, and written back about as large as
  // it came (not each ancestor as a section of its own).
  const std::string name(100, 'n');
  // With 512 levels of 101 characters the path is about 52 KB. A section for each ancestor would
  // bring the save to about 13 MB, which is what the bound of twice the input rules out.
  const std::string input = DeepFile(cesim::host::kRegistryMaxKeyDepth, name);
  WriteRegFile(input);
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError().substr(0, 300);
  // Forces the shutdown to write the file anew; otherwise the size check would measure the input
  // itself.
  SetValueNow();
  cesim::host::Shutdown();
  std::string saved = ReadRegFile();
  EXPECT_LT(saved.size(), 2 * input.size());
  EXPECT_NE(saved.find("\\" + name + "]\n\"leaf\"=dword:00000007\n"), std::string::npos);
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError().substr(0, 300);
  std::u16string sub;
  // Every level adds its own backslash, so the path also starts with one.
  for (size_t i = 0; i < cesim::host::kRegistryMaxKeyDepth; ++i) sub += u"\\" + std::u16string(name.begin(), name.end());
  EXPECT_EQ(Query(sub.c_str(), u"leaf").data, (Bytes{7, 0, 0, 0}));

  // The device cannot make a key that its file could not hold.
  HKEY deepest = nullptr, deeper = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, 0, &deepest), ERROR_SUCCESS);
  // The open key is already at level 512, so one more would be level 513. The code is expected as
  // the return value and from GetLastError, and the out handle stays null.
  EXPECT_EQ(RegCreateKeyExW(deepest, u"one more", 0, nullptr, 0, 0, nullptr, &deeper, nullptr), ERROR_BADKEY);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_BADKEY));
  EXPECT_EQ(deeper, nullptr);
  EXPECT_EQ(RegCloseKey(deepest), ERROR_SUCCESS);
  // Deleting the deep tree and shutting down need no deep recursion either.
  EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, std::u16string(name.begin(), name.end()).c_str()), ERROR_SUCCESS);
}

// The registry's file may not grow past the size the boot reads: values and
// files that would make the save larger are refused where they enter, and
// what is saved always boots again.
TEST_F(RegFile, NothingMakesTheSaveLargerThanTheBootReads) {
  // Starts without a file, so the sizes below come from this test's values alone.
  ASSERT_TRUE(Boot());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Big", 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  // 22 MiB of bytes is saved as hex, more than three times as large.
  const Bytes big(size_t(22) << 20, 0xAB);
  // Each byte becomes two digits and a comma, so 22 MiB turn into 66 MiB, past the limit of 64.
  EXPECT_EQ(RegSetValueExW(key, u"blob", 0, REG_BINARY, big.data(), DWORD(big.size())), ERROR_OUTOFMEMORY);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
  // 8 MiB fits in UTF-8 ... but not once a name with a lone surrogate makes
  // the save UTF-16, which doubles it.
  const Bytes eight(size_t(8) << 20, 0xCD);
  EXPECT_EQ(RegSetValueExW(key, u"blob", 0, REG_BINARY, eight.data(), DWORD(eight.size())), ERROR_SUCCESS);
  const Bytes more(size_t(6) << 20, 0xEF);
  // The two blobs come to about 42 MiB of hex, which fits. Doubled as UTF-16 they would need 84
  // MiB, while the first alone would still fit with 48, so the next refusal depends on this second
  // blob.
  EXPECT_EQ(RegSetValueExW(key, u"blob2", 0, REG_BINARY, more.data(), DWORD(more.size())), ERROR_SUCCESS);
  const WCHAR lone[] = {u'x', 0xD800, 0};
  SetLastError(0);
  // The value itself has only four bytes; it is refused for what its name would do to the encoding
  // of the whole file.
  EXPECT_EQ(RegSetValueExW(key, lone, 0, REG_DWORD, big.data(), 4), ERROR_OUTOFMEMORY);
  // A change that does not grow the file is taken, and so is a delete.
  EXPECT_EQ(RegSetValueExW(key, u"blob", 0, REG_BINARY, eight.data(), 16), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"blob2"), ERROR_SUCCESS);
  // The same call that was refused above now succeeds, because the blobs have shrunk to 16 bytes
  // and the doubled file is small.
  EXPECT_EQ(RegSetValueExW(key, lone, 0, REG_DWORD, big.data(), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  cesim::host::Shutdown();
  EXPECT_LE(std::filesystem::file_size(regFile_), cesim::host::kRegistryFileMaxBytes);
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError().substr(0, 300);
  EXPECT_EQ(Query(u"Big", u"blob").data.size(), 16u);
  cesim::host::Shutdown();

  // A file within the size the boot reads whose save would not be: 33 MiB of
  // Latin-1 letters are 66 MiB of UTF-8.
  std::string latin1 = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\T]\n\"v\"=\"";
  latin1.append(size_t(33) << 20, '\xE9');
  latin1 += "\"\n";
  WriteRegFile(latin1);
  EXPECT_FALSE(Boot());
  // The message follows the path without a line number, since the size belongs to the whole
  // registry and not to one line.
  EXPECT_NE(cesim::host::LastBootError().find(regFile_.string() + ": this registry would be saved as "),
            std::string::npos)
      << cesim::host::LastBootError().substr(0, 300);
  // Comparing sizes keeps a failure from printing 33 MiB of text.
  EXPECT_EQ(ReadRegFile().size(), latin1.size());  // left as it was
}

// Deleting values marks them; enumeration, queries and the save see only the
// values that are left, in creation order.
TEST_F(RegFile, ManyDeletedValuesLeaveTheRestInOrder) {
  std::string file = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\D]\n";
  // Adding i to 10000000 keeps every number at eight digits. They are read as hex, so v501 holds
  // 0x10000501, stored as 01 05 00 10.
  for (int i = 0; i < 1000; ++i) file += "\"v" + std::to_string(i) + "\"=dword:" + std::to_string(10000000 + i) + "\n";
  // Deletes the 500 even values under names in the other case, so the deletion has to match
  // without regard to case.
  for (int i = 0; i < 1000; i += 2) file += "\"V" + std::to_string(i) + "\"=-\n";
  WriteRegFile(file);
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError().substr(0, 300);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"D", 0, 0, &key), ERROR_SUCCESS);
  for (const WCHAR *name : {u"v1", u"V3", u"v5", u"v7", u"v9"}) EXPECT_EQ(RegDeleteValueW(key, name), ERROR_SUCCESS);
  // The file has already deleted v2, and a deleted value must not be found a second time.
  EXPECT_EQ(RegDeleteValueW(key, u"v2"), ERROR_FILE_NOT_FOUND);
  DWORD value = 5;
  // v0 was deleted by the file, so setting it makes a new value at the end instead of reviving its
  // old place at the front.
  EXPECT_EQ(RegSetValueExW(key, u"v0", 0, REG_DWORD, reinterpret_cast<BYTE *>(&value), 4), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[32];
    // The call overwrites cch with the length of the name, so it is set again for each round.
    DWORD cch = 32;
    if (RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  RegCloseKey(key);
  std::vector<std::u16string> expected;
  // The even values and v1 to v9 are gone, which leaves 495 odd names from v11 to v999, followed
  // by the new v0.
  for (int i = 11; i < 1000; i += 2) {
    std::string n = "v" + std::to_string(i);
    expected.push_back(std::u16string(n.begin(), n.end()));
  }
  expected.push_back(u"v0");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(Query(u"D", u"v501").data, (Bytes{0x01, 0x05, 0x00, 0x10}));
  cesim::host::Shutdown();
  const std::string saved = ReadRegFile();
  // The quotes are part of the search, so "v31" and its like don't match.
  EXPECT_EQ(saved.find("\"v3\""), std::string::npos);
  EXPECT_LT(saved.find("\"v999\""), saved.find("\"v0\""));
}

TEST_F(RegFile, TheEncodingIsDecidedConservatively) {
  const struct {
    const char *what;
    // A std::string because the UTF-16 cases contain NULs and are built with an explicit length:
    // nine characters of two bytes make 18. Their literals are split before the "4" so that it
    // isn't read as part of the octal escape.
    std::string bytes;
    const char *error;  // null: boots
  } cases[] = {
      {"UTF-8 with one stray byte in a comment",
       "REGEDIT4\n[HKLM\\A]\n\"v\"=\"caf\xc3\xa9\"\n; na\xefve\n", ":4:5: the byte 0xEF is not UTF-8"},
      {"UTF-8 with byte-order mark and a Latin-1 byte", "\xEF\xBB\xBFREGEDIT4\n[HKLM\\A]\n\"v\"=\"\xe9t\xe9\"\n",
       ":3:6: the byte 0xE9 is not UTF-8"},
      {"an encoded surrogate is no UTF-8", "REGEDIT4\n[HKLM\\\xc3\xa4]\n\"v\"=\"\xed\xa0\x80\"\n",
       ":3:6: the byte 0xED is not UTF-8"},
      {"UTF-16LE without byte-order mark", std::string("R\0E\0G\0E\0D\0I\0T\0" "4\0\n\0", 18),
       ":1: this is UTF-16LE text without a byte-order mark"},
      {"UTF-16BE without byte-order mark", std::string("\0R\0E\0G\0E\0D\0I\0T\0" "4\0\n", 18),
       ":1: this is UTF-16BE text without a byte-order mark"},
      {"CR line ends", "REGEDIT4\r[HKLM\\A]\r\"v\"=dword:1\r", ":1: the lines of this file end in a carriage return alone"},
      {"something else", "<?xml version=\"1.0\"?>\x01\n", ":1: not a registry file (the first line must be "},
      {"Latin-1 throughout", "REGEDIT4\n; na\xefve\n[HKLM\\A]\n\"v\"=\"\xe9t\xe9\"\n", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    WriteRegFile(c.bytes);
    bool booted = Boot();
    std::string error = cesim::host::LastBootError();
    if (c.error) {
      EXPECT_FALSE(booted);
      EXPECT_NE(error.find(regFile_.string() + c.error), std::string::npos) << error;
    } else {
      EXPECT_TRUE(booted) << error;
      // The case that boots is Latin-1, where each E9 byte is one "é".
      EXPECT_EQ(Query(u"A", u"v").data, Wide(u"\u00e9t\u00e9"));
    }
    cesim::host::Shutdown();
    if (c.error) {
      EXPECT_EQ(ReadRegFile(), c.bytes) << "the file is left as it was";
    }
  }
  // What is shown of a foreign first line is cut and escaped.
  WriteRegFile("<?xml version=\"1.0\"?>\x01 and a long tail of many more words\n");
  EXPECT_FALSE(Boot());
  // The quoted line stops after 40 characters, counting the control byte as one; quotes and that
  // byte are shown as escapes.
  EXPECT_NE(cesim::host::LastBootError().find("it is \"<?xml version=\\\"1.0\\\"?>\\x01 and a long tail o...\")"),
            std::string::npos)
      << cesim::host::LastBootError();
}

// The key name has a low surrogate with no high one before it, and the value name a high one with
// nothing after it. UTF-8 can't express either, so the save must keep to UTF-16.
TEST_F(RegFile, LoneSurrogatesInNamesComeBackExactly) {
  // A UTF-16 file can hold names that are no valid text.
  const std::u16string keyName = u"K\xDC00y", valueName = u"v\xD800";
  WriteRegFile(Utf16LeWithBom(u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\" + keyName +
                              u"]\r\n\"" + valueName + u"\"=dword:00000002\r\n"));
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  EXPECT_EQ(Query(keyName.c_str(), valueName.c_str()).data, (Bytes{2, 0, 0, 0}));
  // Makes the shutdown rewrite the file, so that the second boot reads the device's own output and
  // not the file written above.
  SetValueNow();
  cesim::host::Shutdown();
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName.c_str(), 0, 0, &key), ERROR_SUCCESS);
  WCHAR name[16] = {};
  DWORD cch = 16;
  ASSERT_EQ(RegEnumValueW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  // Uses the length the call returned, so the unpaired unit at the end is compared as well.
  EXPECT_EQ(std::u16string(name, cch), valueName);
  RegCloseKey(key);
  EXPECT_EQ(Query(u"Software\\Changed", u"v").data, (Bytes{1, 0, 0, 0}));
}

TEST_F(RegFile, NamesTheSaveCannotWriteAreRefusedWithTheLine) {
  // A NUL or a carriage return inside a name would be dropped by the save (it
  // cannot go on a line of the file), so the reader does not take it either.
  const std::string cases[] = {
      std::string("REGEDIT4\n[HKLM\\A]\n\"v\0w\"=dword:1\n", 25),
      std::string("REGEDIT4\n[HKLM\\A]\n\"\xbf\0\"=dword:1\n", 25),  // Latin-1
      std::string("REGEDIT4\n[HKLM\\A]\n\"v\rw\"=dword:1\n"),
      std::string("REGEDIT4\n[HKLM\\A]\n[HKLM\\A\\B\0C]\n", 30),
      std::string("REGEDIT4\n[HKLM\\A]\n[HKLM\\A\rB]\n"),
  };
  for (const std::string &c : cases) {
    SCOPED_TRACE(c);
    WriteRegFile(c);
    EXPECT_FALSE(Boot());
    EXPECT_NE(cesim::host::LastBootError().find(regFile_.string() + ":3: the "), std::string::npos)
        << cesim::host::LastBootError();
    cesim::host::Shutdown();
    EXPECT_EQ(ReadRegFile(), c) << "the file is left as it was";
  }
}

TEST_F(RegFile, ASaveThatLeavesValuesOutSavesTheSameTextAgain) {
  // The only value of "Parent" has a line break (made through the API) and is
  // left out; the key then comes back as the parent of "Child" alone, and its
  // save must not hold an empty section that the next save no longer writes.
  ASSERT_TRUE(Boot());
  HKEY key = nullptr;
  // Creates "Parent" as well, as a mere step on the way to "Child".
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Parent\\Child", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  ASSERT_EQ(RegSetValueExW(key, u"x", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Parent", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The API takes a name with a line break even though the file has no way to hold it.
  ASSERT_EQ(RegSetValueExW(key, u"two\nlines", 0, REG_DWORD, reinterpret_cast<BYTE *>(&one), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  cesim::host::Shutdown();
  const std::string saved = ReadRegFile();
  // The closing bracket belongs to the search text, so the section of Parent\Child doesn't match.
  EXPECT_EQ(saved.find("[HKEY_LOCAL_MACHINE\\Parent]"), std::string::npos) << saved;
  std::string again, error;
  // Parsing the saved text also returns what a save of it would be, so one call shows whether the
  // text is stable.
  ASSERT_TRUE(cesim::host::ParseRegistryFile(saved, "saved", &again, &error)) << error;
  EXPECT_EQ(again, saved);
  ASSERT_TRUE(Boot()) << cesim::host::LastBootError();
  EXPECT_EQ(Query(u"Parent\\Child", u"x").data, (Bytes{1, 0, 0, 0}));
}

TEST(ParseRegistryFile, FuzzRegressionsReadBackAndSaveToTheSameText) {
  // Each case once made the fuzz target's round trip differ; a case the
  // reader takes must save to a text that reads back and saves to itself.
  size_t cases = 0;
  for (const auto &entry : std::filesystem::directory_iterator(REGFILE_REGRESSIONS_DIR)) {
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string exported, again, error;
    ++cases;
    // Refusing a case is a valid outcome, but the error must then start with the name given for
    // the buffer.
    if (!cesim::host::ParseRegistryFile(bytes, "case", &exported, &error)) {
      EXPECT_EQ(error.rfind("case:", 0), 0u) << error;
      continue;
    }
    ASSERT_TRUE(cesim::host::ParseRegistryFile(exported, "saved", &again, &error)) << error;
    EXPECT_EQ(again, exported);
  }
  // An empty folder would otherwise pass without having tested anything.
  EXPECT_GT(cases, 0u);
}

TEST(ParseRegistryFile, ReadsABufferWithoutADeviceAndWritesItBack) {
  std::string exported, error;
  ASSERT_TRUE(cesim::host::ParseRegistryFile("REGEDIT4\n[HKCU\\B\\C]\n\"x\"=hex:01,02\n[HKLM\\A]\n@=\"t\"\n", "buf",
                                             &exported, &error))
      << error;
  // Short root names come out in full, the header becomes version 5.00, and a blank line follows
  // each section. Key B gets no section because it has no values and is implied by B\C.
  EXPECT_EQ(exported,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\B\\C]\n\"x\"=hex:01,02\n\n"
            "[HKEY_LOCAL_MACHINE\\A]\n@=\"t\"\n\n");
  std::string again;
  ASSERT_TRUE(cesim::host::ParseRegistryFile(exported, "buf", &again, &error));
  EXPECT_EQ(again, exported);
  // The output pointer may be null when the caller only wants to know whether the text is valid.
  EXPECT_FALSE(cesim::host::ParseRegistryFile("REGEDIT4\n[HKLM\\A]\n\"v\"=dword:xyz\n", "buf", nullptr, &error));
  EXPECT_EQ(error, "buf:3: dword: needs 1 to 8 hex digits");
  // Parsing a buffer must not start a device.
  EXPECT_FALSE(cesim::host::IsBooted());
}

}  // namespace
