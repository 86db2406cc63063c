// The log's settings in the registry and its UTF-16 log file.
#include "ModuleDevice.h"

#include <cesim/registry.h>
#include <unistd.h>

#include <algorithm>

namespace galvex_test {
namespace {

// Settings here apply to all programs; a subkey with a program's title overrides them for that
// program.
const std::u16string kLogger = u"SOFTWARE\\Norva\\DebLogger";
const std::u16string kAttach = u"[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n";
const std::u16string kDetach = u"[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n";
// Comes once in a run, just before the detach line, because the entry point registers its zone
// again when it is called for the detach.
const std::u16string kAgain = u"[.\\Galvex#20][86][Lumora]DebLog SourcID 86 already registered with name Lumora\n";
// The UTF-16 little-endian byte-order mark. It stands once at the start of a log file, also after
// later runs have appended to it.
const std::string kBom = "\xFF\xFE";

// Each test writes settings to the registry, lets the module load and unload, and compares what
// reached the debug port and the log file. The settings have to be written before the load, since
// the logger picks them up when the module attaches.
class LogSettingsTest : public ModuleDevice {
 protected:
  void SetUp() override {
    ModuleDevice::SetUp();
    CreateLogKeys();
  }
  // One load and unload of the module; returns the debug port's outputs.
  std::vector<std::u16string> Run() {
    gallery::ModuleHost host(kModule);
    EXPECT_EQ(host.Load(), S_OK);
    // Unloading before the port is read brings the detach lines into the result.
    EXPECT_TRUE(host.Unload());
    return TakePort();
  }
  // Contains the time at the moment of the call, so it has to be built at the same clock setting
  // as the run it is compared with.
  static std::u16string Header(const std::u16string &title = u"pimg",
                               const std::u16string &version = u"[Version : 5.2.1620.0]") {
    return u"[" + LocalClock() + u"][" + title + u".exe]" + version + u"\r\n";
  }
};

TEST_F(LogSettingsTest, OutputTypeChoosesPortAndFile) {
  const std::u16string norva = RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\");
  // The value works as two bits: 1 sends the module's lines to the port, 2 to the file, 3 to both
  // and 0 to neither. The logger's own notices reach the port in all four cases.
  const struct {
    DWORD outputType;
    std::vector<std::u16string> port;
    bool file;
  } cases[] = {
      {1, {norva, kAttach, kThumbClassRegistered, kAgain, kDetach}, false},
      // The header line goes to the port as well, whatever the output type.
      {2, {norva, Header(), kThumbClassRegistered, kAgain}, true},
      {3, {norva, Header(), kAttach, kThumbClassRegistered, kAgain, kDetach}, true},
      {0, {norva, kThumbClassRegistered, kAgain}, false},
  };
  for (const auto &c : cases) {
    // A file left by the case before would make the check for a missing file fail and could add
    // old lines to a new one.
    std::filesystem::remove_all(HostPath("DebLogger"));
    SetDword(kLogger, u"OutputType", c.outputType);
    EXPECT_EQ(Run(), c.port) << "OutputType " << c.outputType;
    ASSERT_EQ(DeviceFileExists("DebLogger/pimg.log"), c.file) << "OutputType " << c.outputType;
    if (c.file) {
      // The file holds the header and the module's two lines, but not the notices that the port
      // shows.
      EXPECT_EQ(ReadDeviceFile("DebLogger/pimg.log"), kBom + FileBytes(Header() + kAttach + kDetach))
          << "OutputType " << c.outputType;
    }
  }
}

TEST_F(LogSettingsTest, FileModeRestartsOrAppends) {
  SetDword(kLogger, u"OutputType", 2);
  SetDword(kLogger, u"FileMode", 0);
  Run();
  // Gives the second run another time in its header, so that its text can be told from the first
  // run's.
  cesim::host::AdvanceClock(2000);
  // Built after the clock has moved and before the run, so that both carry the same time.
  const std::string secondRun = FileBytes(Header() + kAttach + kDetach);
  Run();
  EXPECT_EQ(ReadDeviceFile("DebLogger/pimg.log"), kBom + secondRun);

  // Appending: the old content stays, no second byte-order mark.
  SetDword(kLogger, u"FileMode", 1);
  cesim::host::AdvanceClock(3000);
  const std::string thirdRun = FileBytes(Header() + kAttach + kDetach);
  Run();
  // Mode 1 leaves the second run's text in place and puts a new header before the third run's
  // lines.
  EXPECT_EQ(ReadDeviceFile("DebLogger/pimg.log"), kBom + secondRun + thirdRun);
}

TEST_F(LogSettingsTest, ProgramKeyOverridesTheCommonOne) {
  // The program's value wins in both directions: with 3 and 1 the common setting asks for a file
  // and none appears; with 1 and 2 the file appears and the port's lines stop.
  const struct {
    DWORD common;
    DWORD program;
    bool file;
    bool lines;
  } cases[] = {{3, 1, false, true}, {1, 2, true, false}, {1, 3, true, true}};
  for (const auto &c : cases) {
    std::filesystem::remove_all(HostPath("DebLogger"));
    SetDword(kLogger, u"OutputType", c.common);
    SetDword(kLogger + u"\\pimg", u"OutputType", c.program);
    std::vector<std::u16string> port = Run();
    EXPECT_EQ(DeviceFileExists("DebLogger/pimg.log"), c.file) << c.common << "/" << c.program;
    // Two lines are the attach and the detach. The header that goes to the port with output type 2
    // is not among the lines counted.
    EXPECT_EQ(LogLines(port).size(), c.lines ? 2u : 0u) << c.common << "/" << c.program;
  }
  // The key is named after the program's title.
  ASSERT_NE(StartProgram(u"\\Program Files\\LongProgramName.exe"), 0u);
  SetDword(kLogger, u"OutputType", 1);
  // The title is not the file's name: LongProgramName.exe runs here as LongPrE9, and both the
  // settings key and the log file use that. The common value 1 makes no file, so the file below
  // proves that this key was read.
  SetDword(kLogger + u"\\LongPrE9", u"OutputType", 2);
  Run();
  EXPECT_TRUE(DeviceFileExists("DebLogger/LongPrE9.log"));
}

TEST_F(LogSettingsTest, ValuesOfTheWrongTypeOrSizeAreIgnored) {
  // Each entry carries a 3 in some form. If one were accepted as output type 3, a log file would
  // appear; a valid value needs both the type REG_DWORD and a length of four bytes.
  const struct {
    const char *what;
    DWORD type;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"text", REG_SZ, {'3', 0, 0, 0}},
      {"text without terminator", REG_SZ, {'3', 0}},
      {"binary of four bytes", REG_BINARY, {3, 0, 0, 0}},
      {"short number", REG_DWORD, {3, 0}},
      {"long number", REG_DWORD, {3, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto &c : cases) {
    std::filesystem::remove_all(HostPath("DebLogger"));
    // Starts each case from new log keys, so that the value under test does not depend on the one
    // before.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kLogger.c_str());
    CreateLogKeys();
    SetRaw(kLogger, u"OutputType", c.type, c.bytes);
    std::vector<std::u16string> port = Run();
    // The default (port only) stays.
    EXPECT_EQ(LogLines(port).size(), 2u) << c.what;
    EXPECT_FALSE(DeviceFileExists("DebLogger/pimg.log")) << c.what;
  }
}

TEST_F(LogSettingsTest, ProgramWithoutVersionGetsTheShortHeader) {
  // No version is given, so the header ends right after the program's name in brackets.
  WriteProgram(u"\\Windows\\plain.exe", std::nullopt);
  ASSERT_NE(StartProgram(u"\\Windows\\plain.exe"), 0u);
  SetDword(kLogger, u"OutputType", 2);
  Run();
  EXPECT_EQ(ReadDeviceFile("DebLogger/plain.log"),
            kBom + FileBytes(Header(u"plain", u"") + u"[A][R][plain][Lumora]DLL_PROCESS_ATTACH\n" +
                             u"[A][R][plain][Lumora]DLL_PROCESS_DETACH\n"));
}

TEST_F(LogSettingsTest, MissingMakerKeyMeansNoLogger) {
  DeleteKey(u"SOFTWARE\\Norva");
  // Attach and detach each try to start the logger, so the failure line comes twice. The detailed
  // notices come with the first attempt only, and neither attach nor detach is logged.
  EXPECT_EQ(Run(), (std::vector<std::u16string>{
                       RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\"),
                       RegistryNotice(u"Open registry key SOFTWARE\\Norva\\ unsuccessfully, Last Error = 0x00000002"),
                       DebugNotice(u"Create global setting in registry unsuccessfully", u"00:00:10:000"),
                       u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n",
                       kThumbClassRegistered,
                       u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n",
                   }));
  // A missing parent key is not made up for: the logger creates nothing below it.
  EXPECT_FALSE(KeyExists(kLogger));
}

TEST_F(LogSettingsTest, LogFolderOrFileThatCannotBeMade) {
  // Output type 3 would also send lines to the port, yet a log file that cannot be made stops the
  // logger for both.
  SetDword(kLogger, u"OutputType", 3);
  const std::u16string clock = u"00:00:10:000";  // before calibration: the tick count's time

  // A folder name taken by a link that leads out of the device.
  ASSERT_EQ(symlink("/nonexistent/galvex-test", HostPath("DebLogger").c_str()), 0);
  std::vector<std::u16string> port = Run();
  // Guards the index below; the first line is the notice about the registry path.
  ASSERT_GE(port.size(), 2u);
  EXPECT_EQ(port[1], DebugNotice(u"Create the log foder \\DebLogger\\ unsuccessfully\n", clock));
  EXPECT_EQ(port.back(), u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n");
  // Removes the link itself and not its target, so that a real folder can take the name next.
  std::filesystem::remove(HostPath("DebLogger"));

  // The log file's name taken by a folder.
  std::filesystem::create_directories(HostPath("DebLogger/pimg.log"));
  port = Run();
  EXPECT_EQ(port, (std::vector<std::u16string>{
                      RegistryNotice(u"DEB_NORVA_PATH = SOFTWARE\\Norva\\"),
                      DebugNotice(u"Failed to create log file \\DebLogger\\pimg.log\n", clock),
                      DebugNotice(u"Create the log file \\DebLogger\\pimg.log unsuccessfully\n", clock),
                      u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n",
                      kThumbClassRegistered,
                      u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n",
                  }));
}

TEST_F(LogSettingsTest, LogFileIsSharedWhileOpen) {
  SetDword(kLogger, u"OutputType", 2);
  // Run() would unload the module before the test could look; this host keeps the log file open.
  gallery::ModuleHost host(kModule);
  ASSERT_EQ(host.Load(), S_OK);
  // Another program may read the file while the module writes it.
  HANDLE h = CreateFileW(u"\\DebLogger\\pimg.log", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The open has to allow sharing for writing, since the module already holds the file with write
  // access.
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(host.Unload());
}

// The settings layer's notices when the registry refuses a call, on a device
// where the log's keys do not exist yet.
TEST_F(LogSettingsTest, RegistryFailuresAreReportedWithTheLastError) {
  using cesim::host::RegistryCall;
  const std::u16string zones = kLogger + u"\\Zone";
  // The skip is the number of calls of that kind that succeed first. Keys are made in the order
  // DebLogger, Zone, zone: skip 2 hits the zone's key. The four defaults are written before
  // OutputEnable: skip 4 hits the fifth write. With skip 1 Severity fails, but the two defaults
  // after it are still written.
  const struct {
    const char *what;
    RegistryCall call;
    int skip;
    std::u16string notice;
    std::vector<const char16_t *> written;  // values of the DebLogger key afterwards
  } cases[] = {
      {"the maker's key cannot be opened", RegistryCall::OpenKey, 0,
       u"Open registry key SOFTWARE\\Norva\\ unsuccessfully, Last Error = 0x00000005", {}},
      {"the DebLogger key cannot be made", RegistryCall::CreateKey, 0,
       u"Create registry key DebLogger unsuccessfully, Last Error = 0x00000005", {}},
      {"one default cannot be written", RegistryCall::SetValue, 1,
       u"Set value of Severity in registry key DebLogger unsuccessfully, Last Error = 0x00000005",
       {u"OutputType", u"FileMode", u"TimeFormat"}},
      {"the Zone key cannot be made", RegistryCall::CreateKey, 1,
       u"Failed to create subkey Zone of DebLogger, Last Error = 0x00000005\r\n",
       {u"OutputType", u"Severity", u"FileMode", u"TimeFormat"}},
      {"a zone's key cannot be made", RegistryCall::CreateKey, 2,
       u"Failed to create subkey DebLog of SOFTWARE\\Norva\\DebLogger\\Zone, Last Error = 0x00000005\r\n",
       {u"OutputType", u"Severity", u"FileMode", u"TimeFormat"}},
      {"a zone's OutputEnable cannot be written", RegistryCall::SetValue, 4,
       u"Failed to set value of OutputEnable in registry key SOFTWARE\\Norva\\DebLogger\\Zone\\DebLog, Last Error = "
       u"0x00000005\r\n",
       {u"OutputType", u"Severity", u"FileMode", u"TimeFormat"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp made these keys. They have to be gone before the failure is armed, so that the load
    // creates them and makes the calls being counted.
    DeleteKey(kLogger);
    cesim::host::FailRegistryCalls(c.call, c.skip, 1, ERROR_ACCESS_DENIED);
    std::vector<std::u16string> port = Run();
    // Clears a failure that was not used up, which could otherwise hit the registry reads below or
    // the next case.
    cesim::host::FailRegistryCalls(RegistryCall::Any, 0, 0);
    // The notice may stand anywhere in the output. The function after it runs only when the check
    // fails and lists all the lines received.
    EXPECT_NE(std::find(port.begin(), port.end(), RegistryNotice(c.notice)), port.end())
        << Utf8(RegistryNotice(c.notice)) << " in\n" << [&] {
             std::string all;
             for (const std::u16string &l : port) all += Utf8(l);
             return all;
           }();
    // No logger: none of the module's lines.
    EXPECT_TRUE(LogLines(port).empty());
    EXPECT_EQ(port.back(), u"[.\\Galvex#20][86][Lumora]Initialize DebLog Failed ! \r\n");
    for (const char16_t *name : {u"OutputType", u"Severity", u"FileMode", u"TimeFormat"}) {
      // Compares the text: a plain find would compare the addresses of two literals.
      bool expected = std::find_if(c.written.begin(), c.written.end(), [&](const char16_t *w) {
                        return std::u16string(w) == name;
                      }) != c.written.end();
      // Checks both directions: the listed defaults exist, and the others are absent.
      EXPECT_EQ(GetDword(kLogger, name).has_value(), expected) << Utf8(name);
    }
  }
  // With the registry working again, the next load creates what is missing
  // of the zones and logs.
  DeleteKey(kLogger);
  // The two lines show that the failures left no lasting state: a load without the keys makes them
  // and logs as usual.
  EXPECT_EQ(LogLines(Run()).size(), 2u);
}

}  // namespace
}  // namespace galvex_test
