// The screen held against saved pictures: the comparison and its tolerance,
// the step "match-screen" in a scenario (pass, fail with the difference
// picture, a picture per display), --update-screens, and the pictures that
// the shipped scenarios keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CeDeviceRun.h"
#include "PngFile.h"
#include "Scenario.h"
#include "ScreenMatch.h"

namespace fs = std::filesystem;

namespace {

using cedevice_test::Result;

TEST(ScreenMatch, ToleranceAndComparison) {
  const struct {
    const char *text;
    bool ok;
    long pixels;
    int channel;
  } cases[] = {
      {"0", true, 0, 0},        {"25", true, 25, 0},           {"channel:8", true, 0, 8},
      {"12,channel:3", true, 12, 3}, {"channel:3,12", true, 12, 3}, {"channel:256", false, 0, 0},
      {"-1", false, 0, 0},      {"12,13", false, 0, 0},        {"", false, 0, 0},
      {"channel:", false, 0, 0}, {"5%", false, 0, 0},
  };
  for (const auto &c : cases) {
    scenario::Tolerance t;
    std::string error;
    EXPECT_EQ(scenario::ParseTolerance(c.text, &t, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(t.pixels, c.pixels) << c.text;
      EXPECT_EQ(t.channel, c.channel) << c.text;
    } else {
      EXPECT_NE(error.find("match-screen wants a tolerance"), std::string::npos) << error;
    }
  }

  scenario::Picture a;
  a.width = 4;
  a.height = 3;
  a.pixels.assign(12, 0x204060);
  scenario::Picture b = a;
  b.pixels[1 * 4 + 1] = 0x204066;  // one channel moved by 6
  b.pixels[2 * 4 + 3] = 0xFFFFFF;
  scenario::Difference d = scenario::Compare(a, b, 0);
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}), (std::vector<int>{1, 1, 4, 3}));
  EXPECT_EQ(d.picture.pixels[1 * 4 + 1], 0xFF0000u);
  EXPECT_EQ(d.picture.pixels[2 * 4 + 3], 0xFF0000u);
  EXPECT_EQ(std::count(d.picture.pixels.begin(), d.picture.pixels.end(), 0xFF0000u), 2);
  // A channel tolerance of 6 lets the small move pass, not the large one.
  d = scenario::Compare(a, b, 6);
  EXPECT_EQ(d.count, 1);
  EXPECT_EQ((std::vector<int>{d.left, d.top, d.right, d.bottom}), (std::vector<int>{3, 2, 4, 3}));
  b.width = 3;
  b.height = 4;
  EXPECT_FALSE(scenario::Compare(a, b, 0).sameSize);

  EXPECT_EQ(scenario::DisplayName(240, 320), "qvga");
  EXPECT_EQ(scenario::DisplayName(800, 480), "wvga-landscape");
  EXPECT_EQ(scenario::DisplayName(640, 480), "vga-landscape");
  EXPECT_EQ(scenario::DisplayName(300, 200), "300x200");
}

TEST(ScreenMatch, BadStepsAreNamed) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"match-screen /etc/x.png\n", "x.scn:1: match-screen wants a .png file inside the scenario's folder"},
      {"match-screen ../x.png\n", "x.scn:1: match-screen wants a .png file inside the scenario's folder"},
      {"match-screen a/../../x.png\n", "x.scn:1: match-screen wants a .png file inside the scenario's folder"},
      {"match-screen a//x.png\n", "x.scn:1: match-screen wants a .png file inside the scenario's folder"},
      {"match-screen x.jpg\n", "x.scn:1: match-screen wants a .png file inside the scenario's folder"},
      {"match-screen C:x.png\n", "x.scn:1: match-screen wants a .png file inside the scenario's folder"},
      {"match-screen x.png lots\n", "x.scn:1: match-screen wants a tolerance of N pixels"},
      {"match-screen\n", "x.scn:1: wrong number of arguments for 'match-screen'"},
      {"drag 1 2 3\n", "x.scn:1: wrong number of arguments for 'drag'"},
      {"drag 1 2 3 4 5\n", "x.scn:1: drag wants pairs of X and Y"},
      {"drag 1 2 x 4\n", "x.scn:1: drag wants X and Y (whole numbers), from the press to the release"},
      {"press 1\n", "x.scn:1: wrong number of arguments for 'press'"},
      {"release a b\n", "x.scn:1: release wants X and Y (whole numbers)"},
  };
  for (const auto &c : cases) {
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::ParseScript("x.scn", c.text, &script, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  scenario::Script script;
  std::string error;
  EXPECT_TRUE(scenario::ParseScript("x.scn", "match-screen screens/a-%display%.png 10,channel:4\ndrag 1 2 3 4 5 6\n",
                                    &script, &error))
      << error;
}

class MatchScreenTest : public cedevice_test::CeDeviceRunTest {
 protected:
  Result Play(const std::string &steps, std::vector<std::string> args = {}) {
    std::ofstream(dir_ / "s.scn") << steps;
    args.push_back((dir_ / "s.scn").string());
    return Run(args);
  }
};

// Written with --update-screens, a picture matches the same screen in a later
// run (the virtual clock and the fonts make it the same to the pixel); a
// changed screen fails with the count, the box and a difference picture
// beside the screenshots.
TEST_F(MatchScreenTest, PassesOnTheSameScreenAndFailsOnAChangedOne) {
  const std::string steps = "start\nmatch-screen screens/grid-%display%.png\nmatch-screen grid.png\n";
  Result r = Play(steps);
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("scenario: no saved picture " + (dir_ / "screens/grid-qvga.png").string() +
                       " for this display; not compared"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("s.scn:3: " + (dir_ / "grid.png").string() +
                       ": no such picture (--update-screens writes it)"),
            std::string::npos)
      << r.out;

  r = Play(steps, {"--update-screens"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("scenario: screen written to " + (dir_ / "screens/grid-qvga.png").string() +
                       " (--update-screens)"),
            std::string::npos)
      << r.out;
  ASSERT_TRUE(fs::exists(dir_ / "grid.png"));
  const auto written = fs::last_write_time(dir_ / "grid.png");

  r = Play(steps);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("scenario: screen matches " + (dir_ / "grid.png").string() + "\n"), std::string::npos) << r.out;

  // The list's selection moved: the step fails and draws what differs.
  fs::create_directories(dir_ / "shots");
  r = Play("start\nkey down\nmatch-screen grid.png\n", {"--screenshot", (dir_ / "shots/s.png").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  const std::string head = "s.scn:3: the screen differs from " + (dir_ / "grid.png").string() + " in ";
  size_t at = r.out.find(head);
  ASSERT_NE(at, std::string::npos) << r.out;
  long count = std::stol(r.out.substr(at + head.size()));
  EXPECT_GT(count, 100);
  EXPECT_NE(r.out.find("pixels (within x ", at), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("the difference (red) in " + (dir_ / "shots/grid-diff.png").string() + ", the screen in " +
                       (dir_ / "shots/grid-screen.png").string()),
            std::string::npos)
      << r.out;
  scenario::Picture diff, saved, now;
  std::string error;
  ASSERT_TRUE(scenario::ReadPng((dir_ / "shots/grid-diff.png").string(), &diff, &error)) << error;
  ASSERT_TRUE(scenario::ReadPng((dir_ / "grid.png").string(), &saved, &error)) << error;
  ASSERT_TRUE(scenario::ReadPng((dir_ / "shots/grid-screen.png").string(), &now, &error)) << error;
  EXPECT_EQ(std::count(diff.pixels.begin(), diff.pixels.end(), 0xFF0000u), count);
  EXPECT_EQ(scenario::Compare(now, saved, 0).count, count);
  // The saved picture is left as it was.
  EXPECT_EQ(fs::last_write_time(dir_ / "grid.png"), written);

  // Within a tolerance it passes, and says how much differed.
  r = Play("start\nkey down\nmatch-screen grid.png " + std::to_string(count) + "\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("(" + std::to_string(count) + " pixels differ, within the tolerance)"), std::string::npos)
      << r.out;

  // Another display: the picture per display is not there, the one picture
  // has the wrong size.
  r = Play(steps, {"--display", "wvga"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("no saved picture " + (dir_ / "screens/grid-wvga.png").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("s.scn:3: the screen is 480x800, " + (dir_ / "grid.png").string() + " is 240x320"),
            std::string::npos)
      << r.out;

  // A file that is no PNG is named.
  std::ofstream(dir_ / "bad.png") << "not a picture";
  r = Play("start\nmatch-screen bad.png\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find((dir_ / "bad.png").string() + ": not a PNG picture"), std::string::npos) << r.out;
}

// --update-screens takes a deliberate change: it writes only the pictures
// that differ, never through a symbolic link.
TEST_F(MatchScreenTest, UpdateScreensWritesWhatChanged) {
  Result r = Play("start\nmatch-screen a.png\nmatch-screen b.png\n", {"--update-screens"});
  ASSERT_EQ(r.status, 0) << r.out;
  r = Play("start\nmatch-screen a.png\nkey down\nmatch-screen b.png\n", {"--update-screens"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("scenario: screen unchanged in " + (dir_ / "a.png").string()), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("scenario: screen written to " + (dir_ / "b.png").string()), std::string::npos) << r.out;
  r = Play("start\nkey down\nmatch-screen b.png\n");
  EXPECT_EQ(r.status, 0) << r.out;

  fs::create_symlink(dir_ / "outside.png", dir_ / "link.png");
  r = Play("start\nmatch-screen link.png\n", {"--update-screens"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("a symbolic link; the picture is not written through it"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "outside.png"));
}

// A drag goes to the device as one press, the moves and one release: the
// list's scroll bar thumb dragged down pages the list (the thumb leaves the
// top of the bar), and the step does not wait for a release that a scroll
// bar's loop needs first.
TEST_F(MatchScreenTest, ADragMovesTheScrollBarThumb) {
  const fs::path before = dir_ / "before.png", after = dir_ / "after.png";
  Result r = Play("start\nscreenshot " + before.string() + "\ndrag 235 40 235 110 235 210\nscreenshot " +
                  after.string() + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  scenario::Picture a, b;
  std::string error;
  ASSERT_TRUE(scenario::ReadPng(before.string(), &a, &error)) << error;
  ASSERT_TRUE(scenario::ReadPng(after.string(), &b, &error)) << error;
  const size_t at = 40 * size_t(a.width) + 235;  // below the up arrow
  EXPECT_EQ(a.pixels[at], 0x787878u);  // the thumb
  EXPECT_EQ(b.pixels[at], 0xDCDCDCu);  // the bar's track
}

// press and release apart: the press on the camera item starts the camera,
// whose window then takes the release and takes a picture.  A press on the
// list's scroll bar is refused (its loop would wait for the release).
TEST_F(MatchScreenTest, PressAndReleaseApart) {
  Result r = Play("set Software\\Microsoft\\Pictures\\Camera\\OEM DisableCamera 0\nstart\npress 37 55\n"
                  "expect \"Camera: started\"\nreject \"Camera: saved\"\nwait 300\nrelease 37 55\n"
                  "expect \"Camera: saved\"\n");
  EXPECT_EQ(r.status, 0) << r.out;
  r = Play("start\npress 235 200\ntap 10 10\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("s.scn:2: press at 235, 200 lands on a window's frame or scroll bar, which waits for the "
                       "release: use tap or drag"),
            std::string::npos)
      << r.out;
}

// The shipped scenarios hold their screens against pictures in the
// repository at QVGA and WVGA (portrait): every picture they name is there
// for both.
TEST(ShippedScreens, EveryPictureIsThereForQvgaAndWvga) {
  int named = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(SCENARIO_DIR)) {
    if (e.path().extension() != ".scn") continue;
    scenario::Script script;
    std::string error;
    ASSERT_TRUE(scenario::LoadScript(e.path().string(), &script, &error)) << error;
    for (const scenario::Step &s : script.steps) {
      if (s.command != "match-screen") continue;
      ++named;
      for (const char *display : {"qvga", "wvga"}) {
        std::string name = s.args[0];
        size_t at = name.find("%display%");
        ASSERT_NE(at, std::string::npos) << e.path() << ": " << name << " (a picture per display)";
        name.replace(at, 9, display);
        EXPECT_TRUE(fs::exists(fs::path(SCENARIO_DIR) / name)) << e.path() << ": " << name;
      }
    }
  }
  EXPECT_GE(named, 8);
}

// ... and those pictures hold: each shipped scenario with match-screen steps,
// played at QVGA and at WVGA, matches every picture it names.
TEST_F(MatchScreenTest, TheShippedScenariosMatchTheirPictures) {
  for (const fs::directory_entry &e : fs::directory_iterator(SCENARIO_DIR)) {
    if (e.path().extension() != ".scn") continue;
    scenario::Script script;
    std::string error;
    ASSERT_TRUE(scenario::LoadScript(e.path().string(), &script, &error)) << error;
    size_t steps = std::count_if(script.steps.begin(), script.steps.end(),
                                 [](const scenario::Step &s) { return s.command == "match-screen"; });
    if (steps == 0) continue;
    for (const char *display : {"qvga", "wvga"}) {
      SCOPED_TRACE(e.path().string() + " at " + display +
                   " (after a deliberate change: ./run --update-screens --display " + display + " " +
                   e.path().string() + ")");
      Result r = Run({"--fresh", "--display", display, "--screenshot", (dir_ / "shot.png").string(),
                      e.path().string()});
      EXPECT_EQ(r.status, 0) << r.out;
      size_t matched = 0;
      for (size_t at = 0; (at = r.out.find("scenario: screen matches ", at)) != std::string::npos; ++at) ++matched;
      EXPECT_EQ(matched, steps) << r.out;
    }
  }
}

}  // namespace
