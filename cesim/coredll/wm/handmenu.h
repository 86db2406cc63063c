// The menu the user works by hand (handmenu.cpp), as TrackPopupMenuEx
// (menu.cpp) uses it, and what the hand menu asks of the menus.
#pragma once

#include "wm/wm.h"

#include "cesim/screen.h"

namespace cesim::wm {

// ---- handmenu.cpp ------------------------------------------------------------------------
// Whether the next menu is for the user to work: by-hand menus are on and no
// menu worked by hand is open (one at a time on the device).
bool HandMenuWantedLocked();
// Shows the menu's items at (x, y) as uFlags align them (TPM_*ALIGN), in
// front of everything, and lets the user pick: the command chosen, or 0 when
// the menu was dismissed.  Runs a modal loop on the calling thread (mutex
// NOT held).
UINT RunHandMenu(const std::vector<host::MenuItemView> &view, UINT uFlags, int x, int y, HWND owner);
// Tells the host's observer (SetHandMenuObserver) that a menu worked by hand
// opened or ended (mutex NOT held).
void NotifyHandMenu(bool shown, HWND owner, UINT chosen);
// Device shutdown: by-hand menus off, one that is open dismissed.
void ResetHandMenusLocked();

// ---- menu.cpp ----------------------------------------------------------------------------
// The items of the menu last opened (LastOpenedMenu): the hand menu sets their
// places on the screen while it shows them.
std::vector<host::MenuItemView> &LastOpenedLocked();

}  // namespace cesim::wm
