// ZOrder.h - the device's foreground window is the window at the top of the
// z-order, on desktop Windows too.
//
// The device's window manager brings a window it activates to the top, as
// Windows CE documents (SetForegroundWindow: "The foreground window is the
// window at the top of the z-order"; SetActiveWindow: brought "to the top of
// z-order" when the application is in the foreground), also the owner of a
// foreground window that went.  Wine activates such a window but leaves it
// where it lay (tests/cesim/wm/ownerprobe.cpp).  So each device program's
// thread, and the player's, watch their own windows' activation and bring an
// activated top-level window that lies below other windows to the top, its
// owned windows with it, invalidating what those windows covered of it: the
// device's one screen shows it then, and the window paints it once, with
// whatever else its activation invalidated.
#pragma once

#include <windows.h>

namespace programs {

// Whether `owner` owns `w`, itself or through the windows that own `w`.
bool OwnedBy(HWND w, HWND owner);

// For a top-level window of the calling thread that was just activated.
void BringActivatedToTop(HWND hwnd);

// Watches the calling thread's activations (a hook of the thread's window
// procedures; once per thread).
void WatchActivation();

}  // namespace programs
