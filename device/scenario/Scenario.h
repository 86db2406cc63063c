// Scenario.h - scripted sessions with the gallery: the language and its player.
//
// A scenario is a text file, one command per line; '#' starts a comment, and
// arguments with spaces go in double quotes.  Commands:
//   start [FOLDER]        start the gallery on a device folder (default: the
//                         camera folder); done by the first other command
//                         when not given
//   tap X Y               tap the screen at X, Y (screen pixels)
//   tap item N            tap the middle of list item N's picture, after
//                         paging the list (as "scroll to item N") until it is
//                         on the screen
//   drag X Y X Y [X Y ...]
//                         press the pen at the first point, move it through
//                         the others and lift it at the last (screen pixels;
//                         all queued at once, as a tap's press and release
//                         are; the live window's --record writes drags so)
//   press X Y             the pen pressed at X, Y and held; the device takes
//                         the press (and what it starts) before the next step
//                         (refused on a window's frame or scroll bar, whose
//                         loop would wait for the release: tap or drag there)
//   release X Y           the pen lifted at X, Y, going to the window there
//                         then (--record writes press and release so when a
//                         window came up under the pen in between)
//   key NAME              press a key: up, down, left, right, enter, escape,
//                         home, end, pageup, pagedown
//   command N [PATH]      pick command N (as from a menu) in the gallery's
//                         front window: the detail view when open, else the
//                         frame; with PATH, the command is sent with the path
//                         as its LPARAM and its answer is shown
//   menu N                open the gallery's menu (its right soft key) and pick
//                         command N there (0: close the menu again)
//   scroll down|up [N]    tap the list's scroll bar below / above its thumb,
//                         N times (default 1)
//   scroll to item N      page the list with taps on its scroll bar until the
//                         middle of item N's picture is on the screen (none
//                         when it is already there)
//   wait MS               let MS milliseconds of device time pass, 10 ms at a
//                         time, the device's programs settling after each
//   capture picture|cancel|fail
//                         what the next camera capture gives
//   screenshot [FILE]     save the screen as a PNG; without FILE, to the
//                         player's screenshot path (nothing when it has none)
//   match-screen FILE [TOLERANCE]
//                         compare the screen with the PNG picture FILE, a
//                         path relative to the scenario's folder that stays
//                         inside it; "%display%" in FILE stands for the
//                         display (qvga, vga, wvga, with -landscape), so a
//                         scenario keeps a picture per display, and where a
//                         display has none the step says so and passes.
//                         Exact by default; TOLERANCE "N" lets up to N pixels
//                         differ, "channel:N" lets each channel of a pixel
//                         move by up to N, "N,channel:M" both.  It fails
//                         with the number of pixels that differ and their
//                         box, and writes NAME-diff.png (the picture faded,
//                         what differs in red) and NAME-screen.png (the
//                         screen) beside the screenshots (the folder of the
//                         player's screenshot path, else the current folder).
//                         With the player's updateScreens (cedevice
//                         --update-screens) it writes the screen to FILE
//                         instead (when it differs) and says so.  The device
//                         clock is virtual and text is drawn from the fonts
//                         Debian ships, so the same build draws the same
//                         pixels on every machine; with --real-clock or in the
//                         live window, timers run by the host's clock and a
//                         picture may not hold.  Where the screen cannot be
//                         read (the Windows player: the null display driver
//                         has no pixels) the step is skipped with a
//                         "skipped on Windows" line, as screenshots are.
//   expect "TEXT"         the debug port (or a step's output) must have shown
//                         TEXT since the start
//   reject "TEXT"         ... must not have shown TEXT so far
//   forget                from here on expect and reject look only at what
//                         comes after this step
//   close                 close the gallery
//   copydata [picker]     send the gallery's frame (or the frame of the gallery
//                         in another program's picker) a WM_COPYDATA
//   set KEY NAME VALUE    set a registry value below HKEY_LOCAL_MACHINE: VALUE
//                         dword:N (hex, at most ffffffff), N (decimal, at most
//                         4294967295), "-" (remove it) or text; a number that
//                         does not fit is refused
//   registry KEY NAME     show a registry value (a long text cut, with its size)
//   automation            turn the module's automation channel on (before the
//                         gallery starts) and read its queue "NorvaAutoTesting"
//   states                show the state records read since the last time
//   program PATH          make PATH a program of the device that hosts picture
//                         pickers, like "\windows\poutlook.exe"
//   run PATH [ARGS]       start a device program with a command line, in which
//                         %frame% and %pickerframe% stand for the handle (hex)
//                         of the gallery's frame and of the picker's gallery frame
//   picker N              send command N to the gallery that another program
//                         shows in a picker, and show its answer
//   picker menu           open that gallery's menu (its right soft key), show
//                         its items as the user sees them, and dismiss it
//   captures              show the camera captures asked for since last time
//   windows               show the top-level windows and their programs
//   selection [N]         show the selected (s) and focused (f) items of the
//                         list in a picker, else of the gallery's list; with N
//                         item N is selected and focused first
// Steps from "set" on act on the device and do not start the gallery; what
// they show puts texts and names in square brackets:
//   scenario: window [CLASS] [TEXT] of PROGRAM
//   scenario: state NAME = NUMBER        scenario: state NAME = [TEXT]
//   scenario: registry KEY NAME = dword:N | [TEXT] | [TEXT...] (N bytes) | absent
//   (TEXT in UTF-8 as the debug port shows it, a control character as \xNN)
//   scenario: capture mode M, quality Q, result 0xHHHHHHHH, folder [F], file [P]
// After each step the gallery and the device's other programs (the camera,
// the GIF player, ...) run until none has anything left to do, so keys and
// taps that reach another program are handled before the next step.  On the
// virtual clock the player drives the clock: time passes only in "wait"
// (where the device allows it), and the trace is the same on every run.
// The gallery is closed at the end when the scenario has not done it.
//
// Recorded sessions: the live window (cedevice --window --record FILE) writes
// what a person does in this language as it happens (device/cedevice/
// Recorder.h): "tap X Y" or "tap item N", "drag", "key NAME", "menu N" for the
// gallery's menu worked by hand, "screenshot" for F12, and "wait MS" for the
// time between steps (rounded to 100 ms, at most 2 s), after comments naming
// the display and the --reg values; played again (cedevice FILE, on the
// virtual clock) it starts the same programs and gives the same module lines.
//
// A scenario file is UTF-8, with or without a byte-order mark; a UTF-16 file
// and a line holding a NUL byte are refused.  Error lines show what they quote
// with control bytes and bytes that are not UTF-8 escaped (\xNN), and cut
// after 80 bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DeviceSeam.h"

namespace scenario {

struct Step {
  int line = 0;
  std::string command;
  std::vector<std::string> args;
};

struct Script {
  std::string name;  // for messages: the file as given
  std::vector<Step> steps;
};

// Parses a scenario.  On a bad line: false, and *error names the file and the
// line ("scenarios/x.scn:4: unknown command 'tapp'").
// UTF-8 text (scenario files, command lines) as the device's UTF-16; invalid
// sequences (stray or missing continuation bytes, overlong forms, surrogates,
// code points above U+10FFFF) become U+FFFD, one for each maximal invalid part.
std::u16string Widen(const std::string &s);

// Text for an error line: control bytes and bytes that are not UTF-8 as \xNN,
// cut after `limit` bytes with the full size told.
std::string Shown(const std::string &s, size_t limit = 80);

// A registry value as "set" and cedevice's --reg write it: dword:N (hex) and
// N (decimal) as REG_DWORD, any other text as REG_SZ.  False, with *error
// quoting the value, for dword: without a hexadecimal number and for numbers
// that do not fit 32 bits.
struct RegistryValue {
  bool isDword = false;
  DWORD dword = 0;
  std::string text;
};
bool ParseRegistryValue(const std::string &value, RegistryValue *out, std::string *error);

// A step as a line of a scenario (its arguments quoted where they need it).
std::string StepText(const Step &step);

bool ParseScript(const std::string &name, const std::string &text, Script *script, std::string *error);
// Reads the scenario file `path`: a regular file of at most kMaxScenarioBytes
// (a folder, a FIFO, a device or a larger file is refused with what it is).
constexpr size_t kMaxScenarioBytes = size_t(4) << 20;
bool LoadScript(const std::string &path, Script *script, std::string *error);

struct PlayerOptions {
  HINSTANCE instance = nullptr;
  std::string screenshotPath;  // for "screenshot" without a file
  // Receives each step as it is played and the debug port's output after it.
  std::function<void(const std::string &)> output;
  // A live window: called on the gallery's thread after each step (to pace
  // the steps so that a person can follow them); false stops the scenario
  // there (the window was closed).
  std::function<bool()> afterStep;
  // Called with each step once it has been played (a recording of the
  // session writes it).
  std::function<void(const Step &)> stepPlayed;
  // A live window: the user's turn after the last step, on the gallery's
  // thread, with the gallery's frame (null when the scenario closed it).  When
  // it returns, the gallery is closed as the step "close" closes it.
  std::function<void(HWND frame)> userTurn;
  // "match-screen" writes the screen to the picture it names instead of
  // comparing (to accept a deliberate change), and says so.
  bool updateScreens = false;
  // A failed expect or reject is shown ("scenario: N: check failed: ...") and
  // the play goes on; Play answers false at the end.  For comparing runs.
  bool keepGoing = false;
};

// Plays a script on the calling thread, which becomes the gallery's thread.
// False with *error (file and line) when a step fails.
bool Play(const Script &script, DeviceSeam &seam, const PlayerOptions &options, std::string *error);

}  // namespace scenario
