// The scenarios of the gallery frame's and detail view's paths: each plays to
// its end on the bundled device image and shows what a person and the
// automation reader would see: the debug port, the registry, the queue's
// records, the captures asked for and the windows that exist.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CeDeviceRun.h"
#include "Scenario.h"

namespace fs = std::filesystem;

namespace {

// Plays shipped scenarios through the device program and judges them by the text they print. Play
// hands back the exit status and the joined output, which the first test strips of echoed steps
// and searches for the ordered and forbidden texts of a table. The second test instead walks the
// output line by line and tallies the requests for video thumbnails by path. The last one needs no
// device: it gives malformed steps straight to the parser and compares the whole error message.
class FrameScenarioTest : public cedevice_test::CeDeviceRunTest {
 protected:
  // Plays a shipped scenario on a fresh device; standard error joins the output.
  int Play(const std::string &name, std::string *out) {
    // The output is handed over even when the status is not 0, so that callers can print it with
    // their failure.
    cedevice_test::Result r = Run({"--fresh", std::string(SCENARIO_DIR) + "/" + name});
    *out = r.out;
    return r.status;
  }
};

// One row of the table below: a scenario's file name under SCENARIO_DIR and what its output must
// and must not hold.
struct Case {
  const char *scenario;
  // Matched as substrings, so an entry may start in the middle of a line. A closing "\n" pins the
  // line's end: "RunCameraAP = 1\n" does not match a value of 10.
  std::vector<const char *> shown;   // lines (or their beginnings) in the output, in this order
  std::vector<const char *> absent;  // texts nowhere in the output
};

const Case kCases[] = {
    {"camera-item.scn",
     {"Camera: started", "scenario: window [CameraAppWnd] [Camera] of \\Windows\\Camera.exe",
      "scenario: state RunCameraAP = 1\n"},
     {"pimg: started", "No Hook Match"}},
    {"camera-command.scn",
     {"Camera: started", "scenario: state RunCameraAP = 1\n"},
     {"pimg: started", "scenario: capture mode"}},
    {"picker-contacts.scn",
     {"poutlook: picker open", "scenario: menu View 4012, Camera 4011, Slide Show 23008, Exit 40001\n",
      "[A][R][poutlook][Lumora]nIndex = 10, nItemCount = ",
      "pimg: viewing \\My Documents\\My Pictures\\IMG_0001.jpg",
      "scenario: capture mode 100, quality 2, result 0x00000000, folder [\\My Documents\\My Pictures], file "
      "[\\My Documents\\My Pictures\\IMG_0001.jpg]",
      "scenario: window [Dialog] [IMG_0001.jpg] of \\Windows\\poutlook.exe", "scenario: state RunCameraDB = [Success]",
      " items, marked: 5sf\n", "result 0x00000001", " items, marked: none\n"},
     {"No Hook Match"}},
    {"picker-norva-hdlg.scn",
     {"scenario: capture mode 100, quality 2, result 0x00000001", "scenario: capture mode 0, quality 2, result 0x00000001",
      "scenario: capture mode 100, quality 2, result 0x00000001"},
     {}},
    {"picker-contact-module.scn",
     {"CallContactPhotoMode szFilename = Memo.exe, szContactModeModule = Memo.exe;Phone.exe",
      "scenario: capture mode 100, quality 2", "CallContactPhotoMode szModuleName = \\Windows\\Notes.exe",
      "scenario: capture mode 0, quality 2"},
     {}},
    {"picker-stepmark.scn",
     {"RunCameraDB Stepmark Case.", "pimg: viewing \\My Documents\\My Pictures\\IMG_0001.jpg",
      "scenario: capture mode 101, quality 3, result 0x00000000"},
     {"CallContactPhotoMode"}},
    {"disable-camera.scn",
     {"pimg: slide show (DisableCamera = 1)", "OEM DisableCamera = dword:0\n", "pimg: detail view camera (DisableCamera = 1)",
      "OEM DisableCamera = dword:0\n", "scenario: state SetDisableCameraFlag = 1\n",
      "scenario: state SetDisableCameraFlag = 0\n", "pimg: detail view camera (DisableCamera = 1)",
      "OEM DisableCamera = dword:1\n"},
     {}},
    {"gif-view-command.scn",
     {"scenario: command 4012 answered 1\n", "GifPlayer: playing \\My Documents\\My Pictures\\Dance.gif",
      "scenario: window [GifPlayerWnd] [\\My Documents\\My Pictures\\Dance.gif] of \\Windows\\GifPlayer.exe",
      "scenario: command 4012 answered 0\n", "pimg: viewing \\My Documents\\My Pictures\\Logo.gif",
      "scenario: state ViewMode = 1\n", "DetailViewProc WM_DESTROY spfnOrigDetailView = 0x",
      "scenario: state ViewMode = 0\n", "pimg: nothing to view"},
     {"pimg: viewing \\My Documents\\My Pictures\\Dance.gif", "dwErr"}},
    // The overlays with the device's own thumbnail object: the damaged clip
    // fails, the real ones give their frames and are published.
    {"video-thumbnails.scn",
     {"GetItemPath lpszFullPath = \\My Documents\\Holiday\\Damaged.avi\n",
      "[A][R][pimg][Lumora]Starting GetVideoThumbnail\n",
      "[A][R][pimg][Lumora]End GetVideoThumbnail, failed to get video thumbnail.\n",
      "GetItemPath lpszFullPath = \\My Documents\\Holiday\\Ferry.avi\n",
      "[A][R][pimg][Lumora]Starting GetVideoThumbnail\n",
      "[A][R][pimg][Lumora]End GetVideoThumbnail, succeeded to get video thumbnail.\n",
      "[AutoTestLib] WriteStateVar GetVideoThumbnail = \\My Documents\\Holiday\\Ferry.avi\n",
      "scenario: state GetVideoThumbnail = [\\My Documents\\Holiday\\Ferry.avi]",
      "scenario: state GetVideoThumbnail = [\\My Documents\\Holiday\\Swim.avi]", "marked: 8sf"},
     {"GetVideoThumbnail = \\My Documents\\Holiday\\Damaged.avi", "No Hook Match"}},
    {"video-formats.scn",
     {"SupportedVideoFormat = [3gp,mp4]", "[A][R][pimg][Lumora]End GetVideoThumbnail, succeeded to get video thumbnail.\n",
      "scenario: state GetVideoThumbnail = [\\My Documents\\My Pictures\\Fadein.mp4]",
      "scenario: state GetVideoThumbnail = [\\My Documents\\My Pictures\\Harbour.3gp]"},
     {"GetVideoThumbnail = \\My Documents\\My Pictures\\Clip01.avi",
      "GetVideoThumbnail = \\My Documents\\My Pictures\\Trailer.m4v",
      "GetVideoThumbnail = \\My Documents\\My Pictures\\Party.3g2",
      "GetVideoThumbnail = \\My Documents\\My Pictures\\Meeting.wmv"}},
    {"copydata.scn",
     {"scenario: window [Dialog] [Battery low] of \\Windows\\gwes.exe", "Dialog: closed by command 0xabcd0001",
      "Dialog: closed by command 0xabcd0001", "scenario: window [Dialog] [QuickDial] of \\Windows\\QuickDial.exe"},
     {}},
};

TEST_F(FrameScenarioTest, EachShowsItsKeyLines) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.scenario);
    std::string out;
    // A status other than 0 ends the whole test here, so the rows after this one are not played.
    ASSERT_EQ(Play(c.scenario, &out), 0) << out;
    // What the device showed, without the player's echo of the steps.
    std::string seen;
    for (size_t pos = 0; pos < out.size();) {
      size_t end = out.find('\n', pos);
      // The newline stays with its line, since many table entries end in "\n". A last line without
      // one runs to the end of the output.
      end = end == std::string::npos ? out.size() : end + 1;
      std::string line = out.substr(pos, end - pos);
      // "scenario: " is 10 characters long, so this finds the first character after a step number.
      // For "scenario: 15: tap item 0" it gives 12, where ": " follows, and the line is an echo.
      // For "scenario: state ..." it gives 10, meaning no digits, and the line is kept.
      size_t digits = line.find_first_not_of("0123456789", 10);
      // The npos test must come before the compare, which throws for a position beyond the end of
      // the line.
      bool echo = line.rfind("scenario: ", 0) == 0 && digits != std::string::npos && digits > 10 &&
                  line.compare(digits, 2, ": ") == 0;
      if (!echo) seen += line;
      pos = end;
    }
    // From here on both searches and the failure messages use the filtered text. A step that
    // merely quotes a text can then neither satisfy a shown entry nor trip an absent one.
    out = seen;
    size_t at = 0;
    for (const char *line : c.shown) {
      size_t found = out.find(line, at);
      EXPECT_NE(found, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
      // The next search starts one character past the start of this match, so the same occurrence
      // is not counted twice. After a miss the position stays put, and the remaining entries are
      // still looked for from the last match.
      if (found != std::string::npos) at = found + 1;
    }
    for (const char *text : c.absent) EXPECT_EQ(out.find(text), std::string::npos) << text << "\n" << out;
    // Required of each row, wherever it stands in the output: the module was unloaded before the
    // program ended.
    EXPECT_NE(out.find("[A][R][pimg][Lumora]DLL_PROCESS_DETACH\n"), std::string::npos) << out;
    std::error_code ec;
    // With the error code passed in, a failed removal is ignored instead of throwing.
    fs::remove_all(dir_ / "device", ec);
  }
}

// Over a whole session each video of the folder is asked for once, however
// often the list is laid out; only the damaged clips fail, and the wmv clip
// (no video for the module) is never asked for.
TEST_F(FrameScenarioTest, EachVideoIsAskedForOnce) {
  const std::string item = "[A][R][pimg][Lumora]GetItemPath lpszFullPath = ";
  for (const char *name : {"default.scn", "video-thumbnails.scn"}) {
    SCOPED_TRACE(name);
    std::string out;
    ASSERT_EQ(Play(name, &out), 0) << out;
    std::map<std::string, int> asked;
    std::string path, failed;
    int succeeded = 0;
    for (size_t pos = 0; pos < out.size();) {
      size_t end = out.find('\n', pos);
      // Unlike in the test above, the newline is left out, so lines can be compared whole. Echoed
      // steps need no filter here: they begin with "scenario: " and match none of the comparisons.
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(pos, end - pos);
      pos = end + 1;
      // The start and end lines carry no path, so the latest GetItemPath line names the video they
      // belong to.
      if (line.rfind(item, 0) == 0) path = line.substr(item.size());
      if (line == "[A][R][pimg][Lumora]Starting GetVideoThumbnail") ++asked[path];
      if (line == "[A][R][pimg][Lumora]End GetVideoThumbnail, succeeded to get video thumbnail.") ++succeeded;
      if (line == "[A][R][pimg][Lumora]End GetVideoThumbnail, failed to get video thumbnail.") failed += path + ";";
    }
    // Guards the loop below against passing on an empty or nearly empty map.
    EXPECT_GE(asked.size(), 3u) << out;
    for (const auto &a : asked) {
      EXPECT_EQ(a.second, 1) << a.first;
      EXPECT_EQ(a.first.find(".wmv"), std::string::npos) << a.first;
    }
    // Each failure adds one ";", so the first and last are the same for a single failure. They
    // also agree when there is none (both npos), which the next check rules out.
    EXPECT_EQ(failed.find(";"), failed.rfind(";")) << failed;  // one failure
    EXPECT_NE(failed.find("\\Damaged."), std::string::npos) << failed;
    // With each path asked for once and one failure, the successes must make up the rest: 4 paths
    // need 3 successes. A request that started without an end line would break the sum.
    EXPECT_EQ(succeeded + 1, int(asked.size())) << out;
    std::error_code ec;
    fs::remove_all(dir_ / "device", ec);
  }
}

// The window listing shows a window's text as the debug port does, in UTF-8,
// so that a scenario can expect a title beyond ASCII (here a player's window
// titled with a file name of accented letters, a sign and a pair of
// surrogates); it used to show each such character as '?'.
TEST_F(FrameScenarioTest, WindowListingShowsTextAsUtf8) {
  const std::string name = "\xC3\x89t\xC3\xA9 \xE2\x98\x80 \xF0\x9F\x98\x80.gif";  // "Été ☀ 😀.gif"
  std::string out;
  ASSERT_EQ(Play("animated-gif.scn", &out), 0) << out;  // makes the device
  const fs::path pictures = dir_ / "device" / "root" / "My Documents" / "My Pictures";
  std::error_code ec;
  fs::copy_file(pictures / "Dance.gif", pictures / name, ec);
  ASSERT_FALSE(ec) << ec.message();
  const std::string title = "\\My Documents\\My Pictures\\" + name;
  const fs::path script = dir_ / "listing.scn";
  FILE *f = fopen(script.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "start\nrun \"\\Windows\\GifPlayer.exe\" \"%s\"\nwindows\n", title.c_str());
  fprintf(f, "expect \"scenario: window [GifPlayerWnd] [%s] of \\Windows\\GifPlayer.exe\"\n", title.c_str());
  fclose(f);
  cedevice_test::Result r = Run({script.string()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("?.gif"), std::string::npos) << r.out;
}

// The rows separate a wrong count of arguments from a right count with a bad value: "program"
// alone fails on the count, while the quoted empty text after "reject" is an argument and fails on
// its content.
TEST(FrameScenarioParse, BadDeviceStepsAreNamed) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"set Software\\Norva CurrentWidget\n", "x.scn:1: wrong number of arguments for 'set'"},
      {"run poutlook.exe /picker\n", "x.scn:1: run wants a program's device path"},
      {"program\n", "x.scn:1: wrong number of arguments for 'program'"},
      {"picker camera\n", "x.scn:1: picker wants a command number"},
      {"selection first\n", "x.scn:1: selection wants an item number"},
      {"reject \"\"\n", "x.scn:1: reject wants a text"},
      {"copydata picker now\n", "x.scn:1: wrong number of arguments for 'copydata'"},
  };
  for (const auto &c : cases) {
    // Made anew for each row, so a message left by an earlier row cannot pass for this one's.
    scenario::Script script;
    std::string error;
    EXPECT_FALSE(scenario::ParseScript("x.scn", c.text, &script, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
