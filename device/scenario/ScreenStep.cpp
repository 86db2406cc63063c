// ScreenStep.cpp - the step "match-screen": the saved picture's name per
// display, writing it (--update-screens), comparing the screen with it, and
// the difference picture beside the scenario's screenshots.
#include "Scenario.h"

#include <string>

#include "ScreenMatch.h"
#include "Session.h"

namespace scenario {
namespace play {

namespace {

// The folder part of a path as given ("" for a bare name).
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool Session::MatchScreen(const Script &script, const struct Step &s, std::string *problem) {
  Settle();
  Picture screen;
  if (!seam_.ReadScreen(&screen)) {
#if defined(_WIN32)
    Emit("scenario: skipped on Windows: comparing the screen with " + s.args[0] + "\n");
#else
    Emit("scenario: match-screen skipped (the screen cannot be read here)\n");
#endif
    return true;
  }
  // "%display%" names the display, so that a scenario keeps a picture per
  // display profile.
  std::string name = s.args[0];
  bool perDisplay = false;
  for (size_t at; (at = name.find("%display%")) != std::string::npos; perDisplay = true)
    name.replace(at, 9, DisplayName(screen.width, screen.height));
  const std::string path = FolderOf(script.name) + name;
  Tolerance tolerance;
  std::string bad;
  if (s.args.size() > 1) ParseTolerance(s.args[1], &tolerance, &bad);  // checked when parsed
  Picture saved;
  std::string why;
  const bool have = seam_.ReadPicture(path, &saved, &why);
  if (options_.updateScreens) {
    if (have && Compare(screen, saved, 0).count == 0 && saved.width == screen.width && saved.height == screen.height) {
      Emit("scenario: screen unchanged in " + path + "\n");
      return true;
    }
    if (!seam_.WritePicture(path, screen, &why)) {
      *problem = why;
      return false;
    }
    Emit("scenario: screen written to " + path + " (--update-screens)\n");
    return true;
  }
  if (!have) {
    if (perDisplay && why.find("no such picture") != std::string::npos) {
      Emit("scenario: no saved picture " + path + " for this display; not compared\n");
      return true;
    }
    *problem = why + (why.find("no such picture") != std::string::npos ? " (--update-screens writes it)" : "");
    return false;
  }
  if (saved.width != screen.width || saved.height != screen.height) {
    *problem = "the screen is " + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", " + path +
               " is " + std::to_string(saved.width) + "x" + std::to_string(saved.height);
    return false;
  }
  Difference d = Compare(screen, saved, tolerance.channel);
  if (d.count <= tolerance.pixels) {
    Emit("scenario: screen matches " + path +
         (d.count ? " (" + std::to_string(d.count) + " pixels differ, within the tolerance)" : std::string()) + "\n");
    return true;
  }
  // The difference picture and the screen as it is, beside the scenario's
  // screenshots (the folder of the screenshot file, else the current folder).
  std::string stem = BaseName(name).substr(0, BaseName(name).size() - 4);
  std::string folder = FolderOf(options_.screenshotPath);
  std::string diffPath = folder + stem + "-diff.png", screenPath = folder + stem + "-screen.png";
  std::string written;
  if (seam_.WritePicture(diffPath, d.picture, &why) && seam_.WritePicture(screenPath, screen, &why))
    written = "; the difference (red) in " + diffPath + ", the screen in " + screenPath;
  else
    written = "; no difference picture: " + why;
  *problem = "the screen differs from " + path + " in " + std::to_string(d.count) + " pixels (within x " +
             std::to_string(d.left) + " to " + std::to_string(d.right - 1) + ", y " + std::to_string(d.top) +
             " to " + std::to_string(d.bottom - 1) + ")" + written;
  return false;
}

}  // namespace play
}  // namespace scenario
