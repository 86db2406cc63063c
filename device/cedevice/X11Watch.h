// X11Watch.h - the live window's X11 side: losing the window or the display
// ends the window as its close button does, never the program.
//
// Xlib's default handlers end the process on any X error (a window destroyed
// from outside gives BadWindow at the next request about it) and on the loss
// of the connection to the X server.  Install replaces them for the window's
// display: errors are counted and otherwise ignored, a BadWindow or
// BadDrawable about the window calls `windowGone`, and the loss of the
// connection calls `displayGone` and then parks the thread that saw it for
// good (Xlib ends the process when that handler returns), so the device can
// still close the gallery and write its registry.
#pragma once

#include <SDL.h>

#include <functional>

namespace live {
namespace x11 {

// The handlers, before SDL_Init: SDL's X11 code keeps the handlers it finds
// at its start and hands on to them (its own handler, then the one before),
// and puts them back at SDL_Quit, after the errors of its last requests (on
// its second connection, which wakes its event loop) may still come.
void InstallHandlers();
// Watches the window (after InstallHandlers).  False when the window is not on X11 (Wayland, or no X11 support): nothing
// is installed then.
bool Install(SDL_Window *window, std::function<void()> windowGone, std::function<void()> displayGone);
// Whether an SDL_SYSWMEVENT says that the watched window was destroyed.
bool IsWindowDestroyed(const SDL_Event &event);
// Waits for the errors of the requests sent so far (such as those about a
// window destroyed from outside), so that they reach these handlers: before
// SDL_Quit, which puts back the handlers SDL found.
void Sync();
// Back to the handlers found at InstallHandlers (after SDL_Quit).
void Uninstall();

}  // namespace x11
}  // namespace live
