// WinSeam.h - the device seam of scenarios on desktop Windows (under Wine):
// the acts a scenario needs, done with Win32's own means.
//
//   tap        WM_LBUTTONDOWN and WM_LBUTTONUP posted to the deepest visible
//              window under the point (or the window that captured the pen on
//              that window's thread), in its client coordinates
//   drag       the press as a tap's; the moves (WM_MOUSEMOVE) and the release
//              posted to the window the press went to, in its client
//              coordinates (so do "press" and "release")
//   key        WM_KEYDOWN and WM_KEYUP posted to the focus window of the
//              foreground window's thread
//   menus      a popup menu that opens while a pick is pending is ended and
//              the pick is posted to its owner as WM_COMMAND: a menu of the
//              player's own thread as it opens (WM_INITMENUPOPUP, seen by a
//              hook, which also records its items as shown), a menu of
//              another program by Escape to the menu window; the items of
//              another program's menu cannot be read
//   clock      Windows has no device clock to move: waits take real time,
//              as much as the wait is long from its start (a step of the
//              wait that took longer than its share, handling what became
//              due, is made up by the next ones: else a wait on a loaded
//              machine lasts longer than the device's, and a program's
//              timer ticks more often in it).  Outside waits the device's
//              clock stands still: a window timer of the gallery's thread
//              that comes due then is not handled (a hook of the thread's
//              messages makes it WM_NULL); Windows sets it going again, and
//              it ticks in the next wait that lasts its period
//   camera     the scripted outcomes go to the capture of cesim/wincompat
//              through its queue "GalvexCameraScript"; the captures it made
//              come back on "GalvexCameraRequests"
//   screenshot none: the null display driver has no pixels (reported as a
//              skipped step); "match-screen" is skipped the same way
//              ("scenario: skipped on Windows: comparing the screen with ...")
//   programs   the programs started from the player's process (and theirs)
//              are waited for until they signal ProgramReady; after each
//              step (and each tick of a wait) the player waits until every
//              one of them has handled all it was given: its thread takes
//              messages with nothing in its queue (no posted message, input,
//              paint or due timer), asked through the message-only window
//              that ProgramReady made on it (IdleProbe.h), or the thread has
//              gone
//   paint      new visible windows of those processes are invalidated once,
//              as a display that shows them would (the null display driver
//              leaves new child windows unpainted)
//   debug port the file that NKDbgPrintfW appends to (GALVEX_DEBUG_PORT)
#pragma once

#include <set>
#include <string>
#include <vector>

#include "DeviceSeam.h"

namespace scenario {

class WinSeam : public DeviceSeam {
 public:
  WinSeam();
  ~WinSeam() override;
  // Sets up the debug port file, the camera's queues and the system's dialog
  // class; false when they cannot be made.
  bool Open(std::string *error);

  bool Tap(int x, int y) override;
  bool PenDown(int x, int y) override;
  bool PenMove(int x, int y) override;
  bool PenUp(int x, int y) override;
  bool PressKey(UINT virtualKey) override;
  void ChooseMenuItem(UINT commandId) override;
  void AdvanceClock(DWORD milliseconds) override;
  void WaitOver() override;
  void TakeClock() override;
  bool QueueCapture(const std::string &outcome) override;
  bool SaveScreenshot(const std::string &path) override;
  void SettlePrograms() override;
  bool ProgramsIdle() override;
  std::string TakeDebugOutput() override;
  std::string TakeCaptures() override;
  bool AddPickerHost(const std::string &devicePath) override;
  std::string LastMenu() override;

  // Whether a timer of the gallery's thread that is due now is held back:
  // the player has taken the clock, and no wait is under way.
  bool HoldsTimers() const;

  // Used by the menu watch (a thread of its own) and the menu hook.
  void WatchMenus();
  void MenuShown(HWND owner, HMENU menu);
  // A window of the player's thread was hidden: what it showed of the
  // screen (its rectangle less the windows in front of it) is invalidated in
  // the windows below.
  void Uncover(HWND hidden, const RECT &screenRect);
  // The gallery was activated: what the other programs' windows uncovered
  // since the last look is invalidated.
  void UncoverOtherPrograms();

 private:
  std::u16string portPath_;
  HWND penWindow_ = nullptr;  // the window a drag's press went to
  unsigned long long portOffset_ = 0;
  HANDLE cameraScript_ = nullptr;
  // The wait under way: when it began (QueryPerformanceCounter) and how far
  // it has moved the clock; waitStart_ 0: none.
  LONGLONG waitStart_ = 0;
  unsigned long long waited_ = 0;
  HANDLE cameraRequests_ = nullptr;

  // What the device's programs' windows uncover on the screen is painted
  // again (WinSeam.cpp, UncoverShownWindows).
  void UncoverShownWindows(const std::set<DWORD> &processes);
  void LeaveOutRaised(const std::vector<std::pair<HWND, RECT>> &now, HRGN uncovered) const;
  void InvalidateUncovered(HRGN uncovered, const std::vector<std::pair<HWND, RECT>> &windows);
  std::vector<std::pair<HWND, RECT>> ShownWindows(const std::set<DWORD> &processes, bool othersOnly) const;
  std::set<DWORD> processes_;  // the device's processes at the last settling

  std::set<DWORD> settled_;
  // The visible top-level windows of the device's programs at the last
  // settling, front first, with their screen rectangles.
  std::vector<std::pair<HWND, RECT>> shown_;
  HANDLE watcher_ = nullptr;
  HANDLE stop_ = nullptr;
  HHOOK hook_ = nullptr;
  HHOOK timerHook_ = nullptr;
  bool clockTaken_ = false;
  CRITICAL_SECTION lock_;
  std::vector<UINT> choices_;
  std::string lastMenu_;
  bool lastMenuRead_ = false;
  DWORD playerThread_ = 0;
  HINSTANCE systemInstance_ = nullptr;  // of the system's dialog class
  ATOM systemDialog_ = 0;
};

}  // namespace scenario
