// The log front end: the module's lines, the line formats, zones, the program
// title and the log's own notices.
#include "ModuleDevice.h"

namespace galvex_test {
namespace {

// The library is loaded at run time and its functions are found by name in Load, so the compiler
// cannot compare these signatures with the exports. A changed parameter list has to be repeated
// here by hand.
typedef BOOL (*ProbeHasLoggerFn)();
typedef BOOL (*ProbeRegisterZoneFn)(int, LPCWSTR, LPCWSTR, int);
// The arguments are zone, severity, error code, source file, source line and message text.
typedef BOOL (*ProbeLogFn)(int, int, DWORD, LPCWSTR, int, LPCWSTR);
typedef BOOL (*ProbeLogTwoTextsFn)(int, LPCWSTR, LPCWSTR, LPCWSTR);

// The fields are a fixed [A], the severity letter (R for severity 0), the program title and the
// zone name. This form has no thread id, which matches a zone whose OutputEnable is 1.
const std::u16string kAttach = u"[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n";

// ---- through the module ----------------------------------------------------------------

class ModuleLogTest : public ModuleDevice {};

// The fixture leaves SOFTWARE\Norva empty and CreateLogKeys is not called here, so the module
// itself has to create the settings below that key.
TEST_F(ModuleLogTest, FirstRunCreatesTheSettingsWithNotices) {
  {
    gallery::ModuleHost host(kModule);
    ASSERT_EQ(host.Load(), S_OK);
    // Vectors compare element by element, so this also fixes the order: the settings notices come
    // before the attach line, because the log cannot write until its settings exist.
    std::vector<std::u16string> expected = FirstRunNotices();
    expected.push_back(kAttach);
    expected.push_back(kThumbClassRegistered);
    EXPECT_EQ(TakePort(), expected);
  }
  // CreateLogKeys writes these same values, so tests that call it start from the state a first run
  // leaves behind. A changed default has to be changed in both places.
  const struct {
    const char16_t *name;
    DWORD value;
  } defaults[] = {{u"OutputType", 1}, {u"Severity", 3}, {u"FileMode", 0}, {u"TimeFormat", 0}};
  // GetDword returns an empty optional for a missing value, and that never equals 0. The two rows
  // that expect 0 therefore also prove that the value was created.
  for (const auto &d : defaults) EXPECT_EQ(GetDword(u"SOFTWARE\\Norva\\DebLogger", d.name), d.value) << Utf8(d.name);
  for (const char16_t *zone : {u"DebLog", u"Win32", u"DefaultZone", u"Lumora"})
    EXPECT_EQ(GetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\" + std::u16string(zone), u"OutputEnable"), 1u)
        << Utf8(zone);

  // The next initialisation writes nothing and keeps a user's change.
  SetDword(u"SOFTWARE\\Norva\\DebLogger", u"Severity", 1);
  // Taken after Severity went from 3 to 1, so a start that put the default back would show up as a
  // difference in the text.
  std::string before = Snapshot(HKEY_LOCAL_MACHINE);
  TakePort();
  gallery::ModuleHost again(kModule);
  ASSERT_EQ(again.Load(), S_OK);
  // One notice remains of the six in FirstRunNotices, as there is nothing left to create.
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\"), kAttach,
                                                      kThumbClassRegistered}));
  EXPECT_EQ(Snapshot(HKEY_LOCAL_MACHINE), before);
}

// Bit 2 of OutputEnable adds the thread id field: 0 and 1 leave it out, 2 and 3 print it. Bit 1
// makes no difference to the line, and even 0 does not silence the zone.
TEST_F(ModuleLogTest, ThreadIdFieldFollowsTheZonesOutputEnable) {
  const std::u16string tid = Dec(GetCurrentThreadId());
  const struct {
    DWORD outputEnable;
    std::u16string line;
  } cases[] = {
      {0, kAttach},
      {1, kAttach},
      {2, u"[A][R][pimg][Lumora][" + tid + u"]DLL_PROCESS_ATTACH\n"},
      {3, u"[A][R][pimg][Lumora][" + tid + u"]DLL_PROCESS_ATTACH\n"},
  };
  CreateLogKeys();
  for (const auto &c : cases) {
    // This has to come before Load, because the line being checked is written while the module
    // loads. For the same reason each row loads the module afresh.
    SetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\Lumora", u"OutputEnable", c.outputEnable);
    gallery::ModuleHost host(kModule);
    ASSERT_EQ(host.Load(), S_OK);
    EXPECT_EQ(LogLines(TakePort()), std::vector<std::u16string>{c.line}) << "OutputEnable " << c.outputEnable;
    // Unloading can write lines of its own. They are taken and dropped so that the next round
    // compares only what its own load wrote.
    host.Unload();
    TakePort();
  }
}

TEST_F(ModuleLogTest, SeverityFiltersNothing) {
  CreateLogKeys();
  // The attach line has severity 0. The values tried are that lowest number, the highest one with
  // a letter (4, printed as F) and one far outside the table, each set for the whole log and for
  // the zone.
  for (DWORD severity : {0u, 4u, 0xFFFFu}) {
    SetDword(u"SOFTWARE\\Norva\\DebLogger", u"Severity", severity);
    SetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\Lumora", u"Severity", severity);
    gallery::ModuleHost host(kModule);
    ASSERT_EQ(host.Load(), S_OK);
    EXPECT_EQ(LogLines(TakePort()), std::vector<std::u16string>{kAttach}) << "Severity " << severity;
    host.Unload();
    TakePort();
  }
}

TEST_F(ModuleLogTest, ProgramTitle) {
  const struct {
    const char16_t *program;
    // Written without an extension, because RegistryNotice appends ".exe" itself. The notice
    // therefore says prog.exe even for the program file called just prog.
    const char16_t *noticeName;  // the settings layer's notices use the whole file name
    const char16_t *title;
  } cases[] = {
      {u"\\windows\\pimg.exe", u"pimg", u"pimg"},
      {u"\\Program Files\\LongProgramName.exe", u"LongProgramName", u"LongPrE9"},
      {u"\\Windows\\eightchr.exe", u"eightchr", u"eightchr"},
      {u"\\Windows\\ninechars.exe", u"ninechars", u"ninechBB"},
      {u"\\Windows\\a.b.exe", u"a.b", u"a.b"},
      {u"\\My.Folder\\prog", u"prog", u"prog"},
  };
  CreateLogKeys();
  for (const auto &c : cases) {
    // StartProgram also makes the new process the current one. Without that step the module would
    // load into the pimg.exe started by SetUp and show its title in each row.
    ASSERT_NE(StartProgram(c.program), 0u);
    gallery::ModuleHost host(kModule);
    ASSERT_EQ(host.Load(), S_OK);
    EXPECT_EQ(TakePort(), (std::vector<std::u16string>{
                              RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\", c.noticeName),
                              u"[A][R][" + std::u16string(c.title) + u"][Lumora]DLL_PROCESS_ATTACH\n",
                              kThumbClassRegistered,
                          }))
        << Utf8(c.program);
    host.Unload();
    TakePort();
  }
}

TEST_F(ModuleLogTest, ZoneKeyWithoutUsableOutputEnable) {
  CreateLogKeys();
  const std::u16string zoneKey = u"SOFTWARE\\Norva\\DebLogger\\Zone\\Lumora";
  // CreateLogKeys has put a valid DWORD here. Deleting the key and creating it again leaves it
  // empty, so the text value written next is its only content.
  DeleteKey(zoneKey);
  CreateKey(zoneKey);
  // The text "1" has type REG_SZ, not REG_DWORD. The module does not convert it, so the value
  // counts as unreadable even though the key and the name exist.
  SetText(zoneKey, u"OutputEnable", u"1");
  gallery::ModuleHost host(kModule);
  ASSERT_EQ(host.Load(), S_OK);
  // The zone stays unregistered; its lines are still written, without a name.
  EXPECT_EQ(TakePort(),
            (std::vector<std::u16string>{
                RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\"),
                RegistryNotice(u"Read value from registry key SOFTWARE\\Norva\\DebLogger\\Zone\\Lumora\\OutputEnable "
                               u"with zone name Lumora unsuccessfully"),
                u"[.\\Galvex#20][86][Lumora]Read zone setting unsuccessfully\n",
                u"[A][R][pimg][]DLL_PROCESS_ATTACH\n",
                kThumbClassRegistered,
            }));
}

TEST_F(ModuleLogTest, MissingZoneKeyLeavesTheProcessWithoutLogger) {
  // The DebLogger key exists (so nothing is created) but its Zone key does not.
  SetDword(u"SOFTWARE\\Norva\\DebLogger", u"OutputType", 1);
  cesim::host::AdvanceClock(1234);  // tick 11234; notices before calibration show it
  {
    gallery::ModuleHost host(kModule);
    // Loading succeeds although the log could not start: a missing logger must not keep the module
    // from working.
    ASSERT_EQ(host.Load(), S_OK);
    // The two clock forms differ. RegistryNotice prints the local time in whole seconds, while the
    // DebugNotice shows the tick count: 11234 ms is 11 seconds and 234 ms, so 00:00:11:234.
    EXPECT_EQ(TakePort(),
              (std::vector<std::u16string>{
                  RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\"),
                  RegistryNotice(u"Failed to open registry key SOFTWARE\\Norva\\DebLogger\\Zone, Last Error = "
                                 u"0x00000002\r\n"),
                  u"[..\\DebLog\\DebLogger#663][1][DebLog]Create zone setting unsuccessfully\n",
                  DebugNotice(u"Create zone setting for DebLog unsuccessfully\n", u"00:00:11:234"),
                  u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n",
                  kThumbClassRegistered,
              }));
    // No logger: the entry point's lines are not written, the registration
    // failure is repeated at every call.
    ASSERT_TRUE(host.Unload());
    EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n"});
  }
  // The failed start must not repair the registry. The missing Zone key is created only together
  // with a missing DebLogger key.
  EXPECT_FALSE(KeyExists(u"SOFTWARE\\Norva\\DebLogger\\Zone"));
}

// ---- through the test library ------------------------------------------------------------

class ProbeLogTest : public ModuleDevice {
 protected:
  // The base class comes first because it boots the device that holds the registry. Beta gets 3 so
  // that its lines carry the thread id. Alpha has no key here, so registering it creates one with
  // the default 1 and its lines have no thread id.
  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();
    SetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\Beta", u"OutputEnable", 3);
  }
  // Not part of SetUp, so that a test can still change the registry before the library reads it,
  // as the tests for long messages and for the missing logger do.
  void Load() {
    ASSERT_TRUE(probe_.Load());
    hasLogger_ = probe_.Export<ProbeHasLoggerFn>(u"ProbeHasLogger");
    registerZone_ = probe_.Export<ProbeRegisterZoneFn>(u"ProbeRegisterZone");
    log_ = probe_.Export<ProbeLogFn>(u"ProbeLog");
    logTwo_ = probe_.Export<ProbeLogTwoTextsFn>(u"ProbeLogTwoTexts");
    ASSERT_TRUE(hasLogger_ && registerZone_ && log_ && logTwo_);
  }
  // Gives the tests zone 10 (Alpha) and zone 11 (Beta), then empties the port so that their first
  // TakePort sees just their own lines.
  void LoadWithZones() {
    Load();
    ASSERT_TRUE(hasLogger_());
    ASSERT_TRUE(registerZone_(10, u"Alpha", u"x.cpp", 1));
    ASSERT_TRUE(registerZone_(11, u"Beta", u"x.cpp", 2));
    TakePort();
  }
  // The library has to go before the device: the base class counts the registry keys still open
  // and then shuts the device down. The test for long messages has already unloaded it by then, so
  // a second Unload must do no harm.
  void TearDown() override {
    probe_.Unload();
    ModuleDevice::TearDown();
  }

  Library probe_{kProbe};
  // These stay null until Load and point into the library, so they must not be called after
  // probe_.Unload.
  ProbeHasLoggerFn hasLogger_ = nullptr;
  ProbeRegisterZoneFn registerZone_ = nullptr;
  ProbeLogFn log_ = nullptr;
  ProbeLogTwoTextsFn logTwo_ = nullptr;
};

TEST_F(ProbeLogTest, LineFormats) {
  LoadWithZones();
  const std::u16string tid = Dec(GetCurrentThreadId());
  // Severities 0 to 4 give R, I, W, E and F. The file is cut after its last backslash, so
  // "folder\" leaves an empty name and the field becomes "#8;". Without a file the whole field is
  // dropped, even when a line number such as 5 is passed.
  const struct {
    int zone;
    int severity;
    const char16_t *file;
    int line;
    std::u16string expected;
  } cases[] = {
      {10, 0, nullptr, 0, u"[A][R][pimg][Alpha]hello\n"},
      {10, 1, nullptr, 5, u"[A][I][pimg][Alpha]hello\n"},
      {10, 2, u"C:\\src\\galvex\\file.cpp", 42, u"[A][W][pimg][Alpha]file.cpp#42;hello\n"},
      {10, 3, u"file.cpp", 7, u"[A][E][pimg][Alpha]file.cpp#7;hello\n"},
      {10, 4, u"folder\\", 8, u"[A][F][pimg][Alpha]#8;hello\n"},
      {11, 0, nullptr, 0, u"[A][R][pimg][Beta][" + tid + u"]hello\n"},
      {11, 4, u"a\\b\\c.cpp", 9, u"[A][F][pimg][Beta][" + tid + u"]c.cpp#9;hello\n"},
      // Numbers outside the tables: no letter, no zone name.
      {10, 5, nullptr, 0, u"[A][][pimg][Alpha]hello\n"},
      {10, -1, nullptr, 0, u"[A][][pimg][Alpha]hello\n"},
      {128, 0, nullptr, 0, u"[A][R][pimg][]hello\n"},
      {-3, 0, nullptr, 0, u"[A][R][pimg][]hello\n"},
      // A zone that was never registered keeps its empty name.
      {12, 0, nullptr, 0, u"[A][R][pimg][]hello\n"},
  };
  for (const auto &c : cases) {
    EXPECT_TRUE(log_(c.zone, c.severity, 0, c.file, c.line, u"hello"));
    EXPECT_EQ(TakePort(), std::vector<std::u16string>{c.expected}) << "zone " << c.zone << " severity " << c.severity;
  }
}

TEST_F(ProbeLogTest, FormatArgumentsAndErrorCodes) {
  LoadWithZones();
  EXPECT_TRUE(logTwo_(10, u"%s and %s", u"left", u"right"));
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[A][R][pimg][Alpha]left and right\n"});

  // An error code replaces the message with the system's text for it.
  WCHAR text[1025] = {};
  // The expected text comes from the system itself, so the test does not depend on its wording.
  // The code 2 must be the same one that is passed to log_ below.
  ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2,
                           MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, 1025, nullptr),
            0u);
  EXPECT_TRUE(log_(10, 0, 2, nullptr, 0, u"not shown"));
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[A][R][pimg][Alpha]" + std::u16string(text) + u"\n"});
  // A code without text gives an empty message.
  EXPECT_TRUE(log_(10, 0, 0x20001234, nullptr, 0, u"not shown"));
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[A][R][pimg][Alpha]\n"});
  // The error code belongs to one line only.
  EXPECT_TRUE(log_(10, 0, 0, nullptr, 0, u"plain"));
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[A][R][pimg][Alpha]plain\n"});
}

TEST_F(ProbeLogTest, LongMessagesAreCutInPortAndFile) {
  // With 3 the lines go to the file as well as to the debug port; the 1 from CreateLogKeys gives
  // the port alone.
  SetDword(u"SOFTWARE\\Norva\\DebLogger", u"OutputType", 3);
  LoadWithZones();
  const std::u16string longText = Repeat(u'x', 1100);
  EXPECT_TRUE(log_(10, 0, 0, nullptr, 0, longText.c_str()));
  EXPECT_TRUE(log_(10, 0, 0, nullptr, 0, u"after"));
  // In the port the limit of 1024 applies to the message alone. The 19 characters of the prefix
  // and the line feed come on top, which makes 1044 characters.
  EXPECT_EQ(LogLines(TakePort()), (std::vector<std::u16string>{
                                      u"[A][R][pimg][Alpha]" + Repeat(u'x', 1024) + u"\n",
                                      u"[A][R][pimg][Alpha]after\n",
                                  }));
  probe_.Unload();  // flushes and closes the file
  std::string file = ReadDeviceFile("DebLogger/pimg.log");
  // In the file the whole line is cut to 1024 characters and loses its line feed.
  const std::u16string cut = (u"[A][R][pimg][Alpha]" + Repeat(u'x', 1024)).substr(0, 1024);
  const std::string tail = FileBytes(cut + u"[A][R][pimg][Alpha]after\n");
  // Lines from loading stand earlier in the file, so only its end is compared. This check keeps
  // the subtraction below from wrapping around when the file is too short.
  ASSERT_GE(file.size(), tail.size());
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
}

TEST_F(ProbeLogTest, ZoneRegistration) {
  Load();
  ASSERT_TRUE(hasLogger_());
  TakePort();
  const std::u16string name40 = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  // The rows build on each other and must keep their order: "Again" fails because "Last" took 127,
  // and "Twice" because 30 is in use. Valid numbers end at 127. Zone 65 belongs to the log's own
  // DefaultZone. The last notice shows that 31 of the 40 characters of a name are kept.
  const struct {
    int zone;
    const char16_t *name;
    const char16_t *file;
    BOOL ok;
    std::u16string notice;
  } cases[] = {
      {127, u"Last", u"t.cpp", TRUE, u""},
      {128, u"Over", u"t.cpp", FALSE, u"[t.cpp#3][128][Over]DebLog ZONEID exceed MAX_ZONE_ID\n"},
      {-1, u"Negative", u"t.cpp", FALSE, u"[t.cpp#3][-1][Negative]DebLog ZONEID exceed MAX_ZONE_ID\n"},
      {127, u"Again", u"t.cpp", FALSE, u"[t.cpp#3][127][Again]DebLog SourcID 127 already registered with name Last\n"},
      {65, u"Mine", u"t.cpp", FALSE,
       u"[t.cpp#3][65][Mine]DebLog SourcID 65 already registered with name DefaultZone\n"},
      {20, nullptr, u"t.cpp", FALSE, u"[t.cpp#3][20][(null)]Zonename or Filename is NULL\n"},
      {20, u"NoFile", nullptr, FALSE, u"[(null)#3][20][NoFile]Zonename or Filename is NULL\n"},
      {30, name40.c_str(), u"t.cpp", TRUE, u""},
      {30, u"Twice", u"t.cpp", FALSE,
       u"[t.cpp#3][30][Twice]DebLog SourcID 30 already registered with name " + name40.substr(0, 31) + u"\n"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(registerZone_(c.zone, c.name, c.file, 3), c.ok) << "zone " << c.zone;
    std::vector<std::u16string> expected;
    // An empty notice means that the port must stay silent, not that an empty line is expected.
    if (!c.notice.empty()) expected.push_back(c.notice);
    EXPECT_EQ(TakePort(), expected) << "zone " << c.zone;
  }
  // Lines print the first 8 characters of the name; the zone's key has the whole name.
  EXPECT_TRUE(log_(30, 0, 0, nullptr, 0, u"x"));
  EXPECT_TRUE(log_(127, 0, 0, nullptr, 0, u"y"));
  EXPECT_EQ(TakePort(), (std::vector<std::u16string>{u"[A][R][pimg][ABCDEFGH]x\n", u"[A][R][pimg][Last]y\n"}));
  // Nothing in the fixture writes these two keys; registering the zone created them with the
  // default 1.
  EXPECT_EQ(GetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\" + name40, u"OutputEnable"), 1u);
  EXPECT_EQ(GetDword(u"SOFTWARE\\Norva\\DebLogger\\Zone\\Last", u"OutputEnable"), 1u);
}

TEST_F(ProbeLogTest, WithoutLoggerEveryCallAnswersZero) {
  // This removes even the parent key that SetUp made. An empty SOFTWARE\Norva would be filled with
  // defaults, but without it the log does not start.
  DeleteKey(u"SOFTWARE\\Norva");
  Load();
  EXPECT_FALSE(hasLogger_());
  TakePort();
  EXPECT_FALSE(log_(10, 0, 0, nullptr, 0, u"lost"));
  EXPECT_TRUE(TakePort().empty());
  EXPECT_FALSE(registerZone_(10, u"Alpha", u"x.cpp", 1));
  // Registration reports the missing logger in the port, whereas the log call above fails without
  // a line.
  EXPECT_EQ(TakePort(), std::vector<std::u16string>{u"[x.cpp#1][10][Alpha]Initialize DebLog Failed ! \r\n"});
}

}  // namespace
}  // namespace galvex_test
