// DeviceSeam.h - the device-level acts a scenario needs beyond the platform's
// API: taps and keys as a person gives them, the device clock, the camera's
// scripted captures, screenshots, waiting for started programs, and the debug
// port.  The emulated device implements it with its control API; another
// Win32 implementation can implement it with its own means.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <string>

#include "ScreenMatch.h"

namespace scenario {

class DeviceSeam {
 public:
  virtual ~DeviceSeam() = default;
  // A tap at screen coordinates; false when nothing is under the point.
  virtual bool Tap(int x, int y) = 0;
  // The halves of a drag: the pen pressed, moved while pressed, lifted (screen
  // coordinates); false when nothing is under the point.
  virtual bool PenDown(int x, int y) = 0;
  virtual bool PenMove(int x, int y) = 0;
  virtual bool PenUp(int x, int y) = 0;
  // A key press to the window with the focus; false when there is none.
  virtual bool PressKey(UINT virtualKey) = 0;
  // What the user picks in the next menu that opens (0: dismiss it).
  virtual void ChooseMenuItem(UINT commandId) = 0;
  // Moves the device clock on (timers become due as it passes them).  A wait
  // moves it in small steps and then says that it is over (WaitOver).
  virtual void AdvanceClock(DWORD milliseconds) = 0;
  virtual void WaitOver() {}
  // What the next camera capture gives: "picture", "cancel" or "fail".
  virtual bool QueueCapture(const std::string &outcome) = 0;
  // Saves the screen as a PNG file (a host path).
  virtual bool SaveScreenshot(const std::string &path) = 0;
  // The screen's pixels, for "match-screen"; false where the screen cannot be
  // read (Windows' null display driver: the step is skipped there).
  virtual bool ReadScreen(Picture *) { return false; }
  // Saved pictures (host files, PNG); false with *error naming the file.
  virtual bool ReadPicture(const std::string &path, Picture *, std::string *error) {
    *error = path + ": pictures cannot be read here";
    return false;
  }
  virtual bool WritePicture(const std::string &path, const Picture &, std::string *error) {
    *error = path + ": pictures cannot be written here";
    return false;
  }
  // Waits until the programs that were started have set themselves up.
  virtual void SettlePrograms() = 0;
  // The player's thread takes the device clock: from now on device time
  // passes only through AdvanceClock (where the device's clock allows it).
  virtual void TakeClock() {}
  // Whether the device's other programs have nothing left to do (they wait
  // for messages, no timer of theirs is due).  True where that cannot be
  // known; there waits take real time instead.
  virtual bool ProgramsIdle() { return true; }
  // The same, but a program that the gallery's thread (the player's) started
  // and that has not run yet counts as idle: it runs once that thread waits
  // (where the seam knows it; else ProgramsIdle).
  virtual bool ProgramsIdleOrWaitingForGallery() { return ProgramsIdle(); }
  // Whether the player holds the gallery's paints while
  // ProgramsIdleOrWaitingForGallery is false, so that they come after
  // another program's window came or went whatever the threads' timing:
  // where it answers cheaply and exactly (the emulated device, whose trace is
  // to be the same every run).
  virtual bool PaintsWhenProgramsIdle() { return false; }
  // The debug port's output since the last call (UTF-8).
  virtual std::string TakeDebugOutput() = 0;
  // The camera captures asked for since the last call, one line each
  // ("scenario: capture ...").  Empty where captures are not recorded.
  virtual std::string TakeCaptures() { return std::string(); }
  // Makes a device path a program that hosts picture pickers; false where
  // programs cannot be added.
  virtual bool AddPickerHost(const std::string &devicePath) { return false; }
  // The items of the last popup menu shown, as the user saw them, one line
  // ("scenario: menu ..."); empty where menus are not recorded.
  virtual std::string LastMenu() { return std::string(); }
};

// One line of TakeCaptures for a capture request: its mode, still quality and
// result, its folder (UTF-8) when it named one, and the file the picture went
// to (UTF-8; empty when there is none).
inline std::string CaptureLine(unsigned long mode, unsigned long stillQuality, unsigned long result,
                               bool hasFolder, const std::string &folder, const std::string &file) {
  char head[160];
  std::snprintf(head, sizeof head, "scenario: capture mode %lu, quality %lu, result 0x%08lX, ", mode, stillQuality,
                result);
  std::string out = head;
  out += hasFolder ? "folder [" + folder + "]" : std::string("no folder");
  if (!file.empty()) out += ", file [" + file + "]";
  return out + "\n";
}

}  // namespace scenario
