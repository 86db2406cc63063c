// The live window's recorder: what a person does becomes scenario steps,
// with the time between them, the list items pressed and the menus chosen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Recorder.h"
#include "Scenario.h"

namespace {

struct Recording {
  std::string text;
  live::Recorder recorder{[this](const std::string &t) { text += t; }};
  Recording() { recorder.Begin(1000); }
  // The steps, without the comment lines.
  std::string Steps() const {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      if (line.empty() || line[0] != '#') out += line + "\n";
      start = end + 1;
    }
    return out;
  }
};

TEST(Recorder, TapsDragsKeysAndTheTimeBetween) {
  Recording r;
  // A press and release within 3 pixels is a tap at the press; it is held
  // until the list has answered, or its time is up.
  r.recorder.Press(50, 60, 1040);
  r.recorder.Move(52, 61);
  r.recorder.Release(52, 62, 1100);
  EXPECT_EQ(r.Steps(), "");
  EXPECT_GT(r.recorder.Tick(1200), 0);
  EXPECT_EQ(r.recorder.Tick(1100 + live::Recorder::kHold), -1);
  EXPECT_EQ(r.Steps(), "tap 50 60\n");
  // A press the list reports on an item: the item, wherever it is pressed.
  r.recorder.Press(120, 200, 2370);
  r.recorder.PressOnItem(120, 200, 7);
  r.recorder.Release(120, 200, 2400);
  // A key: the held tap goes out first.  A pause of a minute is capped.
  r.recorder.Key("down", 62370);
  // A drag keeps points some 8 px apart, and the release.
  r.recorder.Press(10, 10, 62500);
  for (int y = 11; y <= 40; ++y) r.recorder.Move(10, y);
  r.recorder.Release(12, 41, 62600);
  r.recorder.Screenshot(62700);
  r.recorder.Close(62760, true);
  EXPECT_EQ(r.Steps(),
            "tap 50 60\n"
            "wait 1300\ntap item 7\n"
            "wait 2000\nkey down\n"
            "wait 100\ndrag 10 10 10 18 10 26 10 34 12 41\n"
            "wait 200\nscreenshot\n"
            "wait 100\nclose\n");
  // The list's answer for an earlier press does not stick to a later one at
  // the same place.
  Recording again;
  again.recorder.Press(5, 5, 1000);
  again.recorder.PressOnItem(5, 5, 3);
  again.recorder.Release(5, 5, 1000);
  again.recorder.Press(5, 5, 1000);
  again.recorder.Release(5, 5, 1000);
  again.recorder.Close(1000, false);
  EXPECT_EQ(again.Steps(), "tap item 3\ntap 5 5\n");
}

TEST(Recorder, MenusByHandBecomeMenuSteps) {
  Recording r;
  // F2: a soft-key tap, held; the menu it opens takes its place, and what
  // the person presses inside the menu is not written.
  r.recorder.SoftKey(180, 318, 1500);
  r.recorder.MenuShown();
  r.recorder.Key("down", 1700);
  r.recorder.Key("enter", 1800);
  r.recorder.MenuEnded(4012, true);
  // A press that opens the menu while the pen is still down: its release is
  // the menu's, and so is a tap on an item.
  r.recorder.Press(180, 318, 3000);
  r.recorder.MenuShown();
  r.recorder.Release(180, 318, 3050);
  r.recorder.Press(200, 250, 3400);
  r.recorder.Release(200, 250, 3450);
  r.recorder.MenuEnded(0, true);
  // A soft key that opens no menu stays a tap.
  r.recorder.SoftKey(60, 318, 3600);
  r.recorder.Tick(3600 + live::Recorder::kHold);
  // Another program's menu: the tap that opened it, and a note.
  r.recorder.Press(30, 300, 4000);
  r.recorder.Release(30, 300, 4010);
  r.recorder.MenuShown();
  r.recorder.MenuEnded(77, false);
  r.recorder.Close(4100, true);
  EXPECT_EQ(r.Steps(),
            "wait 500\nmenu 4012\n"
            "wait 1500\nmenu 0\n"
            "wait 600\ntap 60 318\n"
            "wait 400\ntap 30 300\n"
            "wait 100\nclose\n");
  EXPECT_NE(r.text.find("# here a menu of another program was worked by hand (command 77)"), std::string::npos)
      << r.text;
}

// A window that came up under the pen between the press and the release
// (the camera, started by the press) gets the release: the two are written
// apart, so that played again the press is taken before the release.
TEST(Recorder, AReleaseOnAnotherWindowKeepsPressAndReleaseApart) {
  Recording r;
  r.recorder.Press(37, 55, 1000);
  r.recorder.PressOnItem(37, 55, 0);
  r.recorder.Release(37, 55, 1400, true);
  r.recorder.Close(1500, true);
  EXPECT_EQ(r.Steps(), "press 37 55\nwait 400\nrelease 37 55\nwait 100\nclose\n");
}

// What the recorder writes is a scenario: it parses, line by line.
TEST(Recorder, ItsStepsAreAScenario) {
  Recording r;
  r.recorder.Press(1, 2, 1000);
  r.recorder.Release(30, 40, 1300);
  r.recorder.Key("pageup", 1500);
  r.recorder.SoftKey(180, 318, 1600);
  r.recorder.MenuShown();
  r.recorder.MenuEnded(4011, true);
  r.recorder.Screenshot(9000);
  r.recorder.Close(9100, true);
  scenario::Script script;
  std::string error;
  ASSERT_TRUE(scenario::ParseScript("rec.scn", "start\n" + r.text, &script, &error)) << error << "\n" << r.text;
  std::string steps;
  for (const scenario::Step &s : script.steps) steps += scenario::StepText(s) + "\n";
  EXPECT_EQ(steps, "start\ndrag 1 2 30 40\nwait 500\nkey pageup\nwait 100\nmenu 4011\nwait 2000\nscreenshot\n"
                   "wait 100\nclose\n");
}

// --record makes a new file: one that is there (an earlier session) or a
// symbolic link is not written over.
TEST(Recorder, TheFileIsNew) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("recorder-test-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "old.scn") << "tap item 1\n";
  fs::create_symlink(dir / "elsewhere.scn", dir / "link.scn");
  std::FILE *f = nullptr;
  std::string error;
  EXPECT_FALSE(live::Recorder::OpenFile((dir / "old.scn").string(), &f, &error));
  EXPECT_NE(error.find("the file exists already"), std::string::npos) << error;
  EXPECT_FALSE(live::Recorder::OpenFile((dir / "link.scn").string(), &f, &error));
  EXPECT_FALSE(fs::exists(dir / "elsewhere.scn"));
  EXPECT_FALSE(live::Recorder::OpenFile((dir / "no" / "such.scn").string(), &f, &error));
  EXPECT_NE(error.find("cannot make the file"), std::string::npos) << error;
  ASSERT_TRUE(live::Recorder::OpenFile((dir / "new.scn").string(), &f, &error)) << error;
  std::fclose(f);
  std::ifstream in(dir / "old.scn");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "tap item 1\n");
  fs::remove_all(dir);
}

}  // namespace
