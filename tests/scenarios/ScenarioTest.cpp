// Scenarios: every scenario the repository ships plays to its end on the
// bundled device image (./run's program), with its key lines on the debug
// port; bad scenarios are refused with the file and line named.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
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

// Every shipped scenario plays to its end (its own "expect" lines check it).
TEST_F(ScenarioTest, EveryShippedScenarioRuns) {
  int played = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(SCENARIO_DIR)) {
    if (e.path().extension() != ".scn") continue;
    SCOPED_TRACE(e.path().string());
    Result r = Run({e.path().string()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("[A][R][pimg][Lumora]CHookPix::Hook hWndListView = 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n"), std::string::npos) << r.out;
    ++played;
  }
  EXPECT_GE(played, 3);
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

  // An item that is scrolled out of sight cannot be tapped.
  std::ofstream(dir_ / "hidden.scn") << "tap item 12\n";
  r = Run({(dir_ / "hidden.scn").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("hidden.scn:1: item 12 is not on the screen (scroll to it first)"), std::string::npos) << r.out;

  r = Run({(dir_ / "missing.scn").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("missing.scn: cannot read the scenario"), std::string::npos) << r.out;
}

TEST(ScenarioParse, BadLinesAreNamed) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"start\ntapp 1 2\n", "x.scn:2: unknown command 'tapp'"},
      {"tap 1\n", "x.scn:1: wrong number of arguments for 'tap'"},
      {"\n\ntap one 2\n", "x.scn:3: tap wants X and Y (whole numbers) or 'item N'"},
      {"tap item -1\n", "x.scn:1: tap item wants an item number"},
      {"key sideways\n", "x.scn:1: unknown key 'sideways'"},
      {"wait soon\n", "x.scn:1: wait wants milliseconds (0 to 3600000)"},
      {"scroll left\n", "x.scn:1: scroll wants 'down' or 'up'"},
      {"capture maybe\n", "x.scn:1: capture wants 'picture', 'cancel' or 'fail'"},
      {"expect \"open\n", "x.scn:1: unterminated quote"},
      {"menu x\n", "x.scn:1: menu wants a command number"},
      {"close now\n", "x.scn:1: wrong number of arguments for 'close'"},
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
}

}  // namespace
