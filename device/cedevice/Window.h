// Window.h - the device on the desktop: a live window (SDL2) that shows the
// device's screen and gives it a stylus and keys.
//
// The window has a thread of its own.  It shows the screen whenever the
// screen changes (the emulator tells it: cesim::host::SetScreenObserver) and
// otherwise waits, so an idle device costs no CPU.  The mouse is the stylus,
// the keyboard the device's keys (see kWindowUsage).  During the user's turn
// it prints the debug port's lines on standard output as they come.  The
// gallery's own thread (the scenario player's) runs the gallery's messages
// through Pause and UserTurn.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace live {

// The lines of --help about the window.
extern const char kWindowUsage[];

struct WindowOptions {
  bool window = false;  // --window
  int zoom = 1;         // --zoom N: each device pixel as N x N (1 to 4)
  std::string record;   // --record FILE: the session written as a scenario
};

class Recorder;

// Takes --window, --zoom N and --record FILE out of the command line (the runner parses the
// rest).  False with *error for a bad --zoom.
bool TakeWindowOptions(int *argc, char **argv, WindowOptions *options, std::string *error);
// Whether there is a desktop to open the window on (DISPLAY or
// WAYLAND_DISPLAY); false with *error when not.
bool HaveDesktop(std::string *error);

class Window {
 public:
  Window();
  ~Window();  // closes the window (if still open)
  Window(const Window &) = delete;
  Window &operator=(const Window &) = delete;

  // Opens the window at the device screen's size times `zoom`.  False with
  // *error when there is no desktop (no DISPLAY or WAYLAND_DISPLAY) or the
  // window cannot be made.
  bool Open(int zoom, std::string *error);
  // What the person does in the user's turn goes to `recorder` (it must
  // outlive the window); call before UserTurn.
  void Record(Recorder *recorder);
  // On the gallery's thread, between two steps of a scenario: runs the
  // thread's messages for `ms` real milliseconds.  False once the user closed
  // the window.
  bool Pause(DWORD ms);
  // On the gallery's thread: the user's turn.  Runs the thread's messages
  // until the window is closed or the frame `frame` (when not null) is gone,
  // printing the debug port live.
  void UserTurn(HWND frame);
  bool closed() const;
  // The connection to the display was lost: the process must end without
  // its exit handlers (std::_Exit), which would wait for the display's lock
  // that the window's parked thread holds (X11Watch.h).
  bool displayLost() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace live
