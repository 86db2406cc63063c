// Recorder.h - what a person does in the live window, written as a scenario
// (cedevice --window --record FILE.scn) that plays the session again.
//
// The window's thread hands it the pen and the keys as they reach the device,
// with the time (milliseconds, any steady clock); the gallery's thread tells
// it which list item a press landed on and when a menu worked by hand opens
// and ends.  What it writes:
//   tap X Y            a press and release within a few pixels (device
//                      coordinates); the soft keys F1 and F2 are taps too
//   tap item N         ... when the press landed on item N of the gallery's
//                      list and the item's picture is on the screen, so the
//                      step finds the item on another display too
//   press X Y, release X Y
//                      ... when a window came up under the pen between the
//                      press and the release (the release goes to it)
//   drag X Y X Y ...   a press, the places it moved through (some 8 px apart,
//                      at most 32 points) and the release
//   key NAME           the keys by their names in the scenario language
//   menu N             the gallery's menu opened and item N chosen by hand
//                      (0: dismissed); what was pressed inside it is not
//                      written
//   screenshot         F12
//   wait MS            the time between two steps, rounded to 100 ms and
//                      capped at kMaxWait
//   close              the end (the window closed, Ctrl+C, SIGTERM)
// A tap or key is held back for kHold ms (the list's answer, a menu it may
// open) and then written; every line is flushed as it is written, so the file
// holds the session up to its last step however the program ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace live {

class Recorder {
 public:
  static constexpr uint32_t kMaxWait = 2000;
  static constexpr uint32_t kHold = 250;

  // Each text as it is written (a whole line or lines, flushed).
  explicit Recorder(std::function<void(const std::string &)> write);
  // Writes to a new file `path`; false with *error when it exists already or
  // cannot be made.
  static bool OpenFile(const std::string &path, std::FILE **file, std::string *error);

  // Lines written as they are (the header, the steps played before).
  void Write(const std::string &text);
  // From here on the times count: the person's turn starts at `ms`.
  void Begin(uint32_t ms);

  // The window's thread.
  void Press(int x, int y, uint32_t ms);
  void Move(int x, int y);
  // elsewhere: the release goes to another top-level window than the press
  // did (one came up under the pen meanwhile, as the camera does).
  void Release(int x, int y, uint32_t ms, bool elsewhere = false);
  void Key(const std::string &name, uint32_t ms);
  void SoftKey(int x, int y, uint32_t ms);
  void Screenshot(uint32_t ms);
  // Writes a held step once its time is up; the milliseconds until the next
  // one is due, or -1 when none is held.
  int Tick(uint32_t ms);
  // The end: what is held, then "close" when the gallery was still open.
  void Close(uint32_t ms, bool galleryOpen);

  // The gallery's thread.
  void PressOnItem(int x, int y, int item);
  void MenuShown();
  // ownMenu: the gallery's own menu (its right soft key), which "menu N"
  // opens; another program's menu cannot be chosen by a scenario.
  void MenuEnded(unsigned chosen, bool ownMenu);

 private:
  struct Held {
    bool any = false;
    std::string text;  // the step, or empty for a tap (written from the fields below)
    uint32_t ms = 0;
    uint32_t due = 0;
    bool tap = false;
    int x = 0, y = 0;
    int item = -1;
  };
  void FlushLocked();
  void StepLocked(const std::string &line, uint32_t ms);

  std::mutex mutex_;
  std::function<void(const std::string &)> write_;
  bool begun_ = false;
  uint32_t last_ = 0;  // the time of the last step written
  Held held_;
  // The press in progress.
  bool pressing_ = false;
  bool pressIgnored_ = false;  // in a menu, or it opened one
  uint32_t pressMs_ = 0;
  std::vector<std::pair<int, int>> path_;
  // The list's answer for the last press: where, which item.
  int itemX_ = -1, itemY_ = -1, item_ = -1;
  // A menu worked by hand is open; the step that opened it.
  bool menuOpen_ = false;
  Held opener_;
};

}  // namespace live
