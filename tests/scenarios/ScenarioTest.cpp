// Scenarios: every scenario the repository ships plays to its end on the
// bundled device image (./run's program), with its key lines on the debug
// port; bad scenarios are refused with the file and line named.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CeDeviceRun.h"
#include "Scenario.h"

namespace fs = std::filesystem;

namespace {

using cedevice_test::Result;

class ScenarioTest : public cedevice_test::CeDeviceRunTest {
 protected:
  // Runs cedevice on a fresh device folder; standard error joins the output.
  Result Run(const std::vector<std::string> &args) {
    std::vector<std::string> all{"--fresh"};
    all.insert(all.end(), args.begin(), args.end());
    return CeDeviceRunTest::Run(all);
  }
  // Runs cedevice as ./run does, without --device: on the build's own device
  // folder, made afresh from the image for each run.
  Result RunOnTheDefaultDevice(const std::vector<std::string> &args) {
    std::string cmd = cedevice_test::ShellQuote(CEDEVICE_PROGRAM);
    for (const std::string &a : args) cmd += " " + cedevice_test::ShellQuote(a);
    return Shell(cmd + " 2>&1");
  }
};


TEST_F(ScenarioTest, TheDefaultScenarioShowsTheGridAndTheHook) {
  const fs::path png = dir_ / "gallery.png";
  Result r = Run({"--screenshot", png.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *line : {"pimg: \\My Documents\\My Pictures shows ",
                           "[A][R][pimg][Lumora]CHookPix::Hook hWndListView = 0x",
                           "[A][R][pimg][Lumora]CHookPix::Hook PixWndProc = 0x", "scenario: 15: tap item 0\n",
                           "[A][R][pimg][Lumora]ReleaseHookRecord SetWindowLong nRetVal = 0x",
                           "[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("No Hook Match"), std::string::npos) << r.out;
  // The tap on the camera item started the camera through the shell; the
  // gallery never saw it (it would have started the camera itself).
  size_t tap = r.out.find("scenario: 15: tap item 0\n");
  size_t camera = r.out.find("Camera: started");
  EXPECT_NE(camera, std::string::npos) << r.out;
  EXPECT_LT(tap, camera);
  EXPECT_EQ(r.out.find("pimg: started"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("did not start"), std::string::npos) << r.out;
  // The screenshot is a PNG of the whole screen.
  std::ifstream f(png, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

std::vector<fs::path> ShippedScenarios() {
  std::vector<fs::path> all;
  for (const fs::directory_entry &e : fs::directory_iterator(SCENARIO_DIR))
    if (e.path().extension() == ".scn") all.push_back(e.path());
  std::sort(all.begin(), all.end());
  return all;
}

// Every shipped scenario plays to its end (its own "expect" lines check it)
// whatever ran before it: through ./run's own device (a fresh copy of the
// image for each run), twice, in shuffled orders.
TEST_F(ScenarioTest, EveryShippedScenarioRunsInAnyOrder) {
  std::vector<fs::path> all = ShippedScenarios();
  ASSERT_GE(all.size(), 3u);
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("shuffled with seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  for (int round = 0; round < 2; ++round) {
    std::shuffle(all.begin(), all.end(), rng);
    for (const fs::path &p : all) {
      SCOPED_TRACE(p.string());
      Result r = RunOnTheDefaultDevice({p.string()});
      EXPECT_EQ(r.status, 0) << r.out;
      EXPECT_NE(r.out.find("[A][R][pimg][Lumora]CHookPix::Hook hWndListView = 0x"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n"), std::string::npos) << r.out;
    }
  }
}

// Every shipped scenario plays to its end on every display profile, portrait
// and landscape: the scenarios name items, not places on the screen.
class EveryDisplayTest : public ScenarioTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(EveryDisplayTest, EveryShippedScenarioPlays) {
  for (const fs::path &p : ShippedScenarios()) {
    SCOPED_TRACE(p.string());
    Result r = Run({"--display", GetParam(), p.string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n"), std::string::npos) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Displays, EveryDisplayTest,
                         ::testing::Values("qvga", "qvga-landscape", "vga", "vga-landscape", "wvga",
                                           "wvga-landscape"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           std::string name = info.param;
                           for (char &c : name) c = c == '-' ? '_' : c;
                           return name;
                         });

// On a device kept with --device, the scenarios that rely on the camera not
// being disabled say so in their steps: they pass after the one that leaves
// "DisableCamera" 1 behind.
TEST_F(ScenarioTest, ScenariosStateTheRegistryTheyRelyOn) {
  std::vector<std::string> after = {"camera-item.scn", "camera-command.scn", "picker-contacts.scn",
                                    "picker-norva-hdlg.scn", "picker-contact-module.scn", "picker-stepmark.scn",
                                    "default.scn"};
  for (const std::string &name : after) {
    SCOPED_TRACE(name);
    std::error_code ec;
    fs::remove_all(dir_ / "device", ec);
    ASSERT_EQ(CeDeviceRunTest::Run({std::string(SCENARIO_DIR) + "/disable-camera.scn"}).status, 0);
    Result r = CeDeviceRunTest::Run({std::string(SCENARIO_DIR) + "/" + name});
    EXPECT_EQ(r.status, 0) << r.out;
  }
}

// Taps on an animated GIF hundreds of times, on the device clock and on the
// host's: each one starts the GIF player (Escape closes it), none ever opens
// the gallery's own viewer or leaves a player unstarted.
TEST_F(ScenarioTest, TapsOnAnAnimatedGifAlwaysReachTheGifPlayer) {
  for (bool realClock : {false, true}) {
    SCOPED_TRACE(realClock ? "real clock" : "virtual clock");
    const int taps = realClock ? 60 : 300;
    const fs::path file = dir_ / "gif-taps.scn";
    {
      std::ofstream f(file);
      f << "start\n";
      for (int i = 0; i < taps; ++i) f << "tap item 6\nwait 30\nkey escape\nwait 10\n";
      f << "reject \"pimg: viewing\"\nreject \"GifPlayer: cannot\"\nclose\n";
    }
    std::vector<std::string> args;
    if (realClock) args.push_back("--real-clock");
    args.push_back(file.string());
    Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.out;
    size_t players = 0;
    for (size_t at = 0; (at = r.out.find("GifPlayer: playing \\My Documents\\My Pictures\\Dance.gif", at)) !=
                        std::string::npos;
         ++at)
      ++players;
    EXPECT_EQ(players, size_t(taps));
  }
}

TEST_F(ScenarioTest, AFailingStepNamesItsLine) {
  const fs::path file = dir_ / "fails.scn";
  std::ofstream(file) << "# a check that does not hold\nstart\n\nexpect \"no such line\"\ntap 10 10\n";
  Result r = Run({file.string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find(file.string() + ":4: expected text not on the debug port: \"no such line\""),
            std::string::npos)
      << r.out;
  // The gallery was still closed and the module let go.
  EXPECT_NE(r.out.find("DLL_PROCESS_DETACH"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("scenario: 5:"), std::string::npos) << r.out;

  // An item out of sight is scrolled to before the tap, down and up again;
  // an item the list does not have is named.
  std::ofstream(dir_ / "hidden.scn") << "tap item 18\nwait 100\nexpect \"pimg: viewing \\My Documents\\My "
                                        "Pictures\\Sunset.jpg\"\ncommand 1\nwait 100\ntap item 1\nwait 100\n"
                                        "expect \"pimg: viewing \\My Documents\\My Pictures\\Beach.jpg\"\n"
                                        "tap item 23\n";
  r = Run({(dir_ / "hidden.scn").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("hidden.scn:9: the list has no item 23"), std::string::npos) << r.out;

  r = Run({(dir_ / "missing.scn").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("missing.scn: cannot read the scenario"), std::string::npos) << r.out;
}

// A program a scenario names is that program also when its name is not
// ASCII: the copy is made under the name the scenario spells (UTF-8 in the
// file, the host's name UTF-8 again) and runs as that program.
TEST_F(ScenarioTest, AProgramWithANonAsciiNameIsTheOneThatRuns) {
  const fs::path file = dir_ / "memo.scn";
  std::ofstream(file) << "program \"\\Windows\\M\xC3\xA9mo.exe\"\nrun \"\\Windows\\M\xC3\xA9mo.exe\" /picker\n";
  Result r = Run({file.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("M\xC3\xA9mo: picker open"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir_ / "device" / "root" / "Windows" / "M\xC3\xA9mo.exe"));
}

TEST(ScenarioParse, BadLinesAreNamed) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"start\ntapp 1 2\n", "x.scn:2: unknown command 'tapp'"},
      {"tap 1\n", "x.scn:1: wrong number of arguments for 'tap'"},
      {"\n\ntap one 2\n", "x.scn:3: tap wants X and Y (whole numbers) or 'item N'"},
      {"tap item -1\n", "x.scn:1: tap item wants an item number"},
      {"key sideways\n", "x.scn:1: unknown key 'sideways'"},
      {"wait soon\n", "x.scn:1: wait wants milliseconds (0 to 3600000)"},
      {"scroll left\n", "x.scn:1: scroll wants 'down', 'up' or 'to item N'"},
      {"scroll to 3\n", "x.scn:1: scroll to wants 'item N'"},
      {"scroll down 2 3\n", "x.scn:1: wrong number of arguments for 'scroll'"},
      {"capture maybe\n", "x.scn:1: capture wants 'picture', 'cancel' or 'fail'"},
      {"expect \"open\n", "x.scn:1: unterminated quote"},
      {"menu x\n", "x.scn:1: menu wants a command number"},
      {"close now\n", "x.scn:1: wrong number of arguments for 'close'"},
      {std::string("wait 1\0" "0\n", 8), "x.scn:1: a NUL byte at column 7 (a scenario is UTF-8 text)"},
      {"wait 0x\n", "x.scn:1: wait wants milliseconds (0 to 3600000)"},
      {"set K N dword:xyz\n", "x.scn:1: set: 'dword:xyz' is not a number (dword: wants hexadecimal digits)"},
      {"set K N 99999999999\n", "x.scn:1: set: '99999999999' does not fit a 32-bit value (at most 4294967295)"},
      // C's 0x: the ways to write it, with the value when it is short, quoted
      // once and cut when it is long.
      {"set K N 0x1f\n",
       "x.scn:1: set: '0x1f' is neither a number nor meant as text: a REG_DWORD is written as decimal digits (0 to "
       "4294967295, no sign) or dword:HEX (dword:1f); sz:0x1f sets the text"},
      {"set K N 0x" + std::string(300, '7') + "\n",
       "x.scn:1: set: '0x" + std::string(78, '7') + "... (302 bytes)' is neither a number nor meant as text: a "
       "REG_DWORD is written as decimal digits (0 to 4294967295, no sign) or dword:HEX (dword:HEX); sz:TEXT sets the "
       "text"},
      {"set K N dword:1ffffffff\n",
       "x.scn:1: set: 'dword:1ffffffff' does not fit a 32-bit value (at most dword:ffffffff)"},
      // What an error line quotes: control bytes and non-UTF-8 bytes escaped,
      // megabyte tokens cut.
      {"key \x1b[2Jred\xff\n", "x.scn:1: unknown key '\\x1B[2Jred\\xFF'"},
      {"k\x07y\n", "x.scn:1: unknown command 'k\\x07y'"},
      {std::string(1 << 20, 'q') + "\n",
       "x.scn:1: unknown command '" + std::string(80, 'q') + "... (1048576 bytes)'"},
  };
  for (const auto &c : cases) {
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::ParseScript("x.scn", c.text, &script, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  scenario::Script script;
  std::string error;
  ASSERT_TRUE(scenario::ParseScript("ok.scn", "# comment\n  start \"\\My Documents\"  # folder\ntap -5 -7\nwait 0\n",
                                    &script, &error))
      << error;
  ASSERT_EQ(script.steps.size(), 3u);
  EXPECT_EQ(script.steps[0].line, 2);
  EXPECT_EQ(script.steps[0].args, std::vector<std::string>{"\\My Documents"});
  EXPECT_EQ(script.steps[1].args, (std::vector<std::string>{"-5", "-7"}));

  // A UTF-8 byte-order mark is not part of the first command.
  ASSERT_TRUE(scenario::ParseScript("bom.scn", "\xEF\xBB\xBFstart\nset K N dword:ffffffff\nset K N 4294967295\n",
                                    &script, &error))
      << error;
  EXPECT_EQ(script.steps[0].command, "start");
}

// UTF-8 as the device's UTF-16: every invalid sequence (overlong forms,
// surrogates, stray and missing continuation bytes, beyond U+10FFFF) becomes
// U+FFFD, one for each maximal invalid part; valid text is kept.
TEST(ScenarioParse, WidenFollowsUtf8) {
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"a\u00E9\u20AC\U0001F600"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong, three bytes
      {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80x", u"\uFFFD\uFFFD\uFFFDx"},  // a surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},                   // cut short
      {"\x80\xBFz", u"\uFFFD\uFFFDz"},             // stray continuation bytes
      {"\xE2\x82", u"\uFFFD"},                     // cut at the end
  };
  for (const auto &c : cases) EXPECT_EQ(scenario::Widen(c.in), c.out) << scenario::Shown(c.in);
}

// A scenario saved as UTF-16 is named as such, with or without its mark.
TEST_F(ScenarioTest, Utf16FilesAreNamed) {
  const struct {
    const char *file;
    std::string bytes;
    const char *message;
  } cases[] = {
      {"le.scn", std::string("\xFF\xFEs\0t\0", 6), "le.scn: the scenario is UTF-16LE; save it as UTF-8"},
      {"be.scn", std::string("\xFE\xFF\0s\0t", 6), "be.scn: the scenario is UTF-16BE; save it as UTF-8"},
      {"nobom.scn", std::string("s\0t\0a\0", 6),
       "nobom.scn: the scenario is UTF-16LE (without a byte-order mark); save it as UTF-8"},
  };
  for (const auto &c : cases) {
    std::ofstream(dir_ / c.file, std::ios::binary) << c.bytes;
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::LoadScript((dir_ / c.file).string(), &script, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Only a regular file of a scenario's size is read as a scenario: a device, a
// FIFO, a folder or a larger file is named and refused, never read without
// end or waited on.
TEST_F(ScenarioTest, OnlyARegularFileIsAScenario) {
  fs::create_directories(dir_ / "folder.scn");
  ASSERT_EQ(mkfifo((dir_ / "fifo.scn").c_str(), 0600), 0);
  { std::ofstream(dir_ / "huge.scn") << "start\n"; }
  fs::resize_file(dir_ / "huge.scn", scenario::kMaxScenarioBytes + 1);  // sparse
  const struct {
    fs::path file;
    const char *message;
  } cases[] = {
      {"/dev/zero", "/dev/zero: is a device, not a scenario file"},
      {dir_ / "fifo.scn", "fifo.scn: is a named pipe, not a scenario file"},
      {dir_ / "folder.scn", "folder.scn: is a folder, not a scenario file"},
      {dir_ / "huge.scn", "huge.scn: the scenario has 4194305 bytes; at most 4194304 are read"},
      {dir_ / "missing.scn", "missing.scn: cannot read the scenario: No such file or directory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.string());
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::LoadScript(c.file.string(), &script, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  // As the user sees it: a message and a failing exit.
  Result r = Run({(dir_ / "folder.scn").string()});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("folder.scn: is a folder, not a scenario file"), std::string::npos) << r.out;
}

// The registry step shows a text longer than its old 1038-byte buffer, cut for
// display, with its size.
TEST_F(ScenarioTest, TheRegistryStepShowsLongTexts) {
  const std::string text(700, 'x');
  std::ofstream(dir_ / "long.scn") << "set Software\\Norva Long " << text << "\nregistry Software\\Norva Long\n"
                                   << "set Software\\Norva Short abc\nregistry Software\\Norva Short\n";
  Result r = Run({(dir_ / "long.scn").string()});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("scenario: registry Software\\Norva Long = [" + std::string(200, 'x') + "...] (1402 bytes)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("scenario: registry Software\\Norva Short = [abc]\n"), std::string::npos) << r.out;
}

}  // namespace
