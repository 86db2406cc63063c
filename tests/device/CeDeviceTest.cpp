// The device runner: boots the device image, plays the gallery's loading of
// the module and prints the debug port; the device folder persists.
#include <gtest/gtest.h>

#include "CeDeviceRun.h"

#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using cedevice_test::Result;

class CeDeviceTest : public cedevice_test::CeDeviceRunTest {
 protected:
  Result Run(const std::vector<std::string> &args) { return CeDeviceRunTest::Run(args, false); }
  std::string ReadFile(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
};

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(CeDeviceTest, FirstRunShowsTheNoticesThenTheModulesLines) {
  Result r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  size_t notice = r.out.find("Succeed to create subkey Zone of DebLogger");
  size_t attach = r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n");
  size_t detach = r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n");
  ASSERT_NE(notice, std::string::npos) << r.out;
  ASSERT_NE(attach, std::string::npos) << r.out;
  ASSERT_NE(detach, std::string::npos) << r.out;
  EXPECT_LT(notice, attach);
  EXPECT_LT(attach, detach);
  EXPECT_EQ(Count(r.out, "Succeed to set value of"), 4u);

  // The registry persists: a second run creates nothing.
  r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "Succeed to set value of"), 0u);
  EXPECT_EQ(Count(r.out, "DEB_NORVA_PATH = SOFTWARE\\Norva\\"), 1u);
  EXPECT_EQ(Count(r.out, "[A][R][pimg][Lumora]DLL_PROCESS_ATTACH\n"), 1u);

  // --fresh starts over.
  r = Run({"--fresh"});
  EXPECT_EQ(Count(r.out, "Succeed to set value of"), 4u);
}

TEST_F(CeDeviceTest, LogFileWithOutputTypeThreeAndFileModeOne) {
  ASSERT_EQ(Run({}).status, 0);
  Result r = Run({"--reg", "HKLM\\SOFTWARE\\Norva\\DebLogger", "OutputType=3", "--reg",
                  "SOFTWARE\\Norva\\DebLogger", "FileMode=dword:1"});
  ASSERT_EQ(r.status, 0) << r.out;
  const fs::path log = dir_ / "device" / "root" / "DebLogger" / "pimg.log";
  std::string first = ReadFile(log);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first.substr(0, 2), "\xFF\xFE");
  std::string headerTail;
  for (char c : std::string("[pimg.exe][Version : 5.2.1620.0]\r\n")) {
    headerTail += c;
    headerTail += '\0';
  }
  EXPECT_NE(first.find(headerTail), std::string::npos);

  ASSERT_EQ(Run({}).status, 0);
  std::string second = ReadFile(log);
  ASSERT_GT(second.size(), first.size());
  EXPECT_EQ(second.substr(0, first.size()), first);
  EXPECT_EQ(Count(second, "\xFF\xFE"), 1u);
  EXPECT_EQ(Count(second, headerTail), 2u);
}

TEST_F(CeDeviceTest, OptionErrors) {
  EXPECT_EQ(Run({"--help"}).status, 0);
  EXPECT_NE(Run({"--no-such-option"}).status, 0);
  EXPECT_NE(Run({"--reg", "SOFTWARE\\Norva", "novalue"}).status, 0);
  // Numbers that are not numbers or do not fit 32 bits are refused, quoted.
  for (const char *value : {"dword:xyz", "99999999999", "dword:1ffffffff", "dword:", "-1", "+5", "0x10"}) {
    SCOPED_TRACE(value);
    Result r = CeDeviceRunTest::Run({"--reg", "SOFTWARE\\Norva", std::string("Level=") + value});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(std::string("cedevice: --reg SOFTWARE\\Norva Level: '") + value + "'"), std::string::npos)
        << r.out;
  }
}

// --reg sets keys of HKEY_LOCAL_MACHINE only: another root is refused rather
// than made a key of that name; sz: sets a text that looks like a number.
TEST_F(CeDeviceTest, RegSettingsNameTheirRootAndType) {
  for (const char *key : {"HKCU\\Software\\T", "hkey_current_user\\Software\\T", "HKEY_USERS", "HKCR\\x"}) {
    SCOPED_TRACE(key);
    Result r = CeDeviceRunTest::Run({"--reg", key, "x=1"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("only keys of HKEY_LOCAL_MACHINE are set"), std::string::npos) << r.out;
  }
  Result r = CeDeviceRunTest::Run({"--reg", "hklm\\Software\\T", "Text=sz:-1", "--reg", "Software\\T", "N=5"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string saved = ReadFile(dir_ / "device" / "registry.reg");
  EXPECT_NE(saved.find("\\T]\n\"Text\"=\"-1\"\n\"N\"=dword:00000005\n"), std::string::npos)
      << saved;
  EXPECT_EQ(saved.find("HKCU"), std::string::npos) << saved;
}

// The README's example on a fresh device: the module's first run creates the
// log's settings before OutputType is set, so the log works then and later.
TEST_F(CeDeviceTest, RegUnderTheLogsKeyOnAFreshDeviceKeepsTheLogWorking) {
  Result r = Run({"--reg", "SOFTWARE\\Norva\\DebLogger", "OutputType=3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Succeed to create subkey Zone of DebLogger"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Initialize DebLog Failed"), std::string::npos) << r.out;
  EXPECT_GT(ReadFile(dir_ / "device" / "root" / "DebLogger" / "pimg.log").size(), 2u);
  r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Initialize DebLog Failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("first run creates them"), std::string::npos) << r.out;
  EXPECT_NE(ReadFile(dir_ / "device" / "registry.reg").find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norva\\DebLogger\\Zone"),
            std::string::npos);
}

// What a device left in its folder is never written through: links planted
// where the image has files or folders are replaced, a hard link's other name
// keeps its bytes, and a device folder, root or registry that is a link is
// refused before anything is written.
TEST_F(CeDeviceTest, PreparingTheDeviceNeverWritesThroughLinks) {
  ASSERT_EQ(Run({}).status, 0);
  const fs::path root = dir_ / "device" / "root";
  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside / "Pictures");
  std::ofstream(outside / "host.dll") << "host file";
  std::ofstream(outside / "hard.exe") << "hard link";
  std::ofstream(outside / "Pictures" / "Beach.jpg") << "host picture";
  fs::remove(root / "Windows" / "Galvex.dll");
  fs::create_symlink(outside / "host.dll", root / "Windows" / "Galvex.dll");
  fs::remove(root / "Windows" / "Camera.exe");
  fs::create_hard_link(outside / "hard.exe", root / "Windows" / "Camera.exe");
  fs::remove_all(root / "My Documents" / "My Pictures");
  fs::create_directory_symlink(outside / "Pictures", root / "My Documents" / "My Pictures");

  Result r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(outside / "host.dll"), "host file");
  EXPECT_EQ(ReadFile(outside / "hard.exe"), "hard link");
  EXPECT_EQ(ReadFile(outside / "Pictures" / "Beach.jpg"), "host picture");
  EXPECT_FALSE(fs::is_symlink(root / "Windows" / "Galvex.dll"));
  EXPECT_FALSE(fs::is_symlink(root / "My Documents" / "My Pictures"));
  EXPECT_EQ(ReadFile(root / "Windows" / "Galvex.dll"), ReadFile(fs::path(CEDEVICE_IMAGE_DIR) / "root" / "Windows" / "Galvex.dll"));
  EXPECT_NE(r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_ATTACH"), std::string::npos) << r.out;

  struct Planted {
    const char *what;
    std::function<void(const fs::path &device)> plant;
    const char *message;
  };
  const Planted refused[] = {
      {"device folder", [&](const fs::path &d) { fs::create_directory_symlink(outside, d); },
       " is a symbolic link; give the device folder itself"},
      {"root", [&](const fs::path &d) { fs::create_directories(d); fs::create_directory_symlink(outside, d / "root"); },
       "root is a symbolic link; the device folder must be a folder of its own"},
      {"registry", [&](const fs::path &d) {
         fs::create_directories(d / "root");
         fs::create_symlink(outside / "host.dll", d / "registry.reg");
       },
       "registry.reg is a symbolic link"},
  };
  for (const Planted &p : refused) {
    SCOPED_TRACE(p.what);
    std::error_code ec;
    fs::remove_all(dir_ / "device", ec);
    p.plant(dir_ / "device");
    r = CeDeviceRunTest::Run({});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(p.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(outside / "Windows"));
    EXPECT_FALSE(fs::exists(outside / "root"));
    EXPECT_EQ(ReadFile(outside / "host.dll"), "host file");
  }
  std::error_code ec;
  fs::remove(dir_ / "device", ec);
}

// Names that differ from the image's only in case are names the device
// reaches by the image's: a planted "windows" beside "Windows", or "GALVEX.DLL"
// beside "Galvex.dll", gets the image's program files as well.
TEST_F(CeDeviceTest, CaseCollidingNamesAreBroughtUpToDateToo) {
  ASSERT_EQ(Run({}).status, 0);
  const fs::path root = dir_ / "device" / "root";
  const fs::path image = fs::path(CEDEVICE_IMAGE_DIR) / "root" / "Windows";
  fs::create_directories(root / "windows");
  std::ofstream(root / "windows" / "Galvex.dll") << "planted";
  std::ofstream(root / "windows" / "pimg.exe") << "planted";
  std::ofstream(root / "Windows" / "GALVEX.DLL") << "planted";
  Result r = CeDeviceRunTest::Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(root / "windows" / "Galvex.dll"), ReadFile(image / "Galvex.dll"));
  EXPECT_EQ(ReadFile(root / "windows" / "pimg.exe"), ReadFile(image / "pimg.exe"));
  EXPECT_EQ(ReadFile(root / "Windows" / "GALVEX.DLL"), ReadFile(image / "Galvex.dll"));
  EXPECT_NE(r.out.find("root/windows differs from the image's"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_ATTACH"), std::string::npos) << r.out;
}

// Runs at the same time on one device folder take turns: every run's --reg
// value is in the saved registry, and runs that start the folder anew all
// succeed.
TEST_F(CeDeviceTest, RunsOnOneDeviceFolderTakeTurns) {
  ASSERT_EQ(Run({}).status, 0);
  const std::string program = cedevice_test::ShellQuote(CEDEVICE_PROGRAM);
  const std::string device = cedevice_test::ShellQuote((dir_ / "device").string());
  std::string together;
  for (int i = 0; i < 4; ++i)
    together += program + " --device " + device + " --reg 'SOFTWARE\\Turns' V" + std::to_string(i) + "=" +
                std::to_string(i) + " >/dev/null 2>&1 || echo failed & ";
  Result r = Shell("{ " + together + "wait; } 2>&1");
  EXPECT_EQ(r.out, "");
  const std::string saved = ReadFile(dir_ / "device" / "registry.reg");
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(saved.find("\"V" + std::to_string(i) + "\"=dword:0000000" + std::to_string(i)), std::string::npos)
        << i << "\n" << saved;
  together.clear();
  for (int i = 0; i < 4; ++i)
    together += program + " --device " + device + " --fresh >/dev/null 2>&1 || echo failed & ";
  r = Shell("{ " + together + "wait; } 2>&1");
  EXPECT_EQ(r.out, "");
}

// The device's files as a running device sees them: each file's identity
// (a file removed and copied again is another file, even with the same bytes).
std::vector<std::pair<dev_t, ino_t>> FileIds(const std::vector<fs::path> &paths) {
  std::vector<std::pair<dev_t, ino_t>> ids;
  for (const fs::path &p : paths) {
    struct stat st;
    ids.emplace_back(::stat(p.c_str(), &st) == 0 ? std::make_pair(st.st_dev, st.st_ino) : std::make_pair(dev_t(0), ino_t(0)));
  }
  return ids;
}

// A run that finds the device folder in use waits for it, and says so; while
// it waits, the running device's files stay as they are, even for a run that
// starts the folder anew (were they removed and copied again under it, a tap
// on an animated GIF would find neither the file nor the player and open the
// gallery's own viewer on a picture it cannot read: a red X).
TEST_F(CeDeviceTest, ASecondRunWaitsForTheFirstWithAMessage) {
  ASSERT_EQ(Run({}).status, 0);
  const fs::path root = dir_ / "device" / "root";
  const std::vector<fs::path> used = {root, root / "My Documents" / "My Pictures",
                                      root / "My Documents" / "My Pictures" / "Dance.gif",
                                      root / "Windows" / "GifPlayer.exe", dir_ / "device" / "registry.reg"};
  const auto before = FileIds(used);
  const fs::path lockFile = dir_ / "device" / ".cedevice.lock";
  int held = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::string cmd = cedevice_test::ShellQuote(CEDEVICE_PROGRAM) + " --device " +
                          cedevice_test::ShellQuote((dir_ / "device").string()) + " --fresh 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Its first line tells of the wait (read until it comes: the run waits).
  char line[4096];
  std::string first = fgets(line, sizeof line, p) ? line : "";
  EXPECT_NE(first.find("cedevice: another run uses the device folder "), std::string::npos) << first;
  EXPECT_NE(first.find("waiting for it to end"), std::string::npos) << first;
  EXPECT_EQ(FileIds(used), before);
  ::flock(held, LOCK_UN);
  ::close(held);
  std::string rest;
  while (fgets(line, sizeof line, p)) rest += line;
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << rest;
  EXPECT_NE(rest.find("[A][R][pimg][Lumora]DLL_PROCESS_ATTACH"), std::string::npos) << rest;
}

// Taps on an animated GIF while other runs start on the same device folder,
// some of them starting it anew: every tap reaches the GIF player, none opens
// the gallery's own viewer.
TEST_F(CeDeviceTest, TapsOnAGifReachThePlayerWhileOtherRunsStartOnTheFolder) {
  ASSERT_EQ(Run({}).status, 0);
  const int taps = 300;
  const fs::path scenario = dir_ / "gif-taps.scn";
  {
    std::ofstream f(scenario);
    f << "start\n";
    for (int i = 0; i < taps; ++i) f << "tap item 6\nwait 30\nkey escape\nwait 10\n";
    f << "close\n";
  }
  const std::string program = cedevice_test::ShellQuote(CEDEVICE_PROGRAM);
  const std::string device = cedevice_test::ShellQuote((dir_ / "device").string());
  std::string others;
  for (int i = 0; i < 4; ++i) others += program + " --device " + device + " --fresh >/dev/null 2>&1 & ";
  Result r = Shell("{ " + program + " --device " + device + " " + cedevice_test::ShellQuote(scenario.string()) +
                   " 2>/dev/null & " + others + "wait; }");
  EXPECT_EQ(Count(r.out, "GifPlayer: playing \\My Documents\\My Pictures\\Dance.gif"), size_t(taps));
  EXPECT_EQ(Count(r.out, "pimg: viewing"), 0u);
}

// A kept device gets the image's program files when their content differs,
// however new the device's copies are (a module of another build, say).
TEST_F(CeDeviceTest, ProgramFilesFollowTheImagesContentNotTimes) {
  ASSERT_EQ(Run({}).status, 0);
  const fs::path module = dir_ / "device" / "root" / "Windows" / "Galvex.dll";
  std::ofstream(module, std::ios::binary | std::ios::trunc) << "a module of another build";
  fs::last_write_time(module, fs::file_time_type::clock::now() + std::chrono::hours(24));
  // A picture the device changed stays as it is.
  const fs::path picture = dir_ / "device" / "root" / "My Documents" / "My Pictures" / "Beach.jpg";
  std::ofstream(picture, std::ios::binary | std::ios::trunc) << "edited on the device";
  Result r = Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(module), ReadFile(fs::path(CEDEVICE_IMAGE_DIR) / "root" / "Windows" / "Galvex.dll"));
  EXPECT_EQ(ReadFile(picture), "edited on the device");
  EXPECT_NE(r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_ATTACH"), std::string::npos) << r.out;
}

// A kept device's registry gets what is new in the image's since the device
// last saw it (as after an update of the image), where the device lacks it;
// what the device changed or removed stays so.
TEST_F(CeDeviceTest, AKeptRegistryGetsTheImagesNewKeysAndKeepsItsOwn) {
  ASSERT_EQ(Run({}).status, 0);
  const fs::path device = dir_ / "device";
  const fs::path seen = device / ".image-registry.reg";
  const std::string image = ReadFile(fs::path(CEDEVICE_IMAGE_DIR) / "registry.reg");
  EXPECT_EQ(ReadFile(seen), image);
  auto replace = [](std::string text, const std::string &what, const std::string &by) {
    size_t at = text.find(what);
    EXPECT_NE(at, std::string::npos) << what << " in\n" << text;
    return at == std::string::npos ? text : text.replace(at, what.size(), by);
  };
  const std::string thumb =
      "[HKEY_CLASSES_ROOT\\CLSID\\{46E80774-C70A-4C94-99DA-8F1F468914DB}\\InprocServer32]\n"
      "@=\"\\\\Windows\\\\VideoThumb.dll\"\n"
      "\"ThreadingModel\"=\"Free\"\n";
  const std::string sensor = "\"SensorType\"=dword:00000001";
  const std::string p1 = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Norva\\Camera\\P1]";
  // As if the device had been made from an image without the video-thumbnail
  // registration and the sensor type; since then the device removed the P1
  // key and set a sensor type of its own.
  std::ofstream(seen, std::ios::binary | std::ios::trunc) << replace(replace(image, thumb, ""), sensor, "");
  std::string reg = ReadFile(device / "registry.reg");
  reg = replace(replace(replace(reg, thumb, ""), sensor, "\"SensorType\"=dword:00000002"), p1, "");
  std::ofstream(device / "registry.reg", std::ios::binary | std::ios::trunc) << reg;

  Result r = CeDeviceRunTest::Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("cedevice: added from the image's registry: HKEY_CLASSES_ROOT\\CLSID\n"), std::string::npos)
      << r.out;
  EXPECT_EQ(Count(r.out, "cedevice: added from the image's registry: "), 1u) << r.out;
  reg = ReadFile(device / "registry.reg");
  EXPECT_NE(reg.find(thumb), std::string::npos) << reg;
  EXPECT_NE(reg.find("\"SensorType\"=dword:00000002"), std::string::npos) << reg;
  EXPECT_EQ(reg.find(p1), std::string::npos) << reg;
  EXPECT_EQ(ReadFile(seen), image);
  // Nothing is new the next time.
  r = CeDeviceRunTest::Run({});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "cedevice: added from the image's registry"), 0u) << r.out;

  // A registry the device broke is left as it is; the boot names its line.
  std::ofstream(device / "registry.reg", std::ios::binary | std::ios::app) << "[HKEY_LOCAL_MACHINE\\Broken\n";
  const std::string broken = ReadFile(device / "registry.reg");
  r = CeDeviceRunTest::Run({});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("the image's registry was not merged into"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(device / "registry.reg"), broken);
}

}  // namespace
