// cesim/screen.h - the emulated device's display and touch screen.
//
// This is not a platform header.  Hosts and tests use it to choose the device
// profile (screen size, dots per inch, orientation), to look at and save the
// screen, and to tap the screen or press keys.  The emulator's own libraries
// (the common controls) use it to register their system window classes.
// Device code (the module, the gallery) never includes it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cesim::host {

// ---- device profile --------------------------------------------------------------
// The Windows Mobile screen classes: 240 x 320 at 96 dpi, 480 x 640 and
// 480 x 800 at 192 dpi, each portrait or landscape (width and height swapped).
enum class DisplayProfile { Qvga, Vga, Wvga };
enum class Orientation { Portrait, Landscape };

struct DisplayInfo {
  int width;     // pixels, as GetSystemMetrics(SM_CXSCREEN) answers
  int height;    // SM_CYSCREEN
  int dpi;       // GetDeviceCaps LOGPIXELSX
  int dpiY = 0;  // LOGPIXELSY: the same as dpi except on a test display
};

// Chooses the display; may be called before or after Boot and stays for later
// boots.  The default is QVGA portrait.  A change while windows exist gives a
// blank screen of the new size and repaints every window; windows keep their
// positions.
void SetDisplay(DisplayProfile profile, Orientation orientation = Orientation::Portrait);
DisplayInfo GetDisplay();
// For tests only: a screen that no device profile has, of any size and with
// its own horizontal and vertical densities (LOGPIXELSX, LOGPIXELSY), to see
// how code copes with what the profiles do not cover: a square screen (480 x
// 480), densities other than 96 and 192, different densities across and down.
// The device runner offers no such screen and scenarios are not played on
// one.  What scales with the density in the emulator (the system font, the
// scroll bar, menus, icon sizes) follows the horizontal density.  It stays, as
// a profile does, until SetDisplay chooses a profile again.  False (nothing
// changed) for sizes outside 1 to 4096 or densities outside 1 to 1000.
bool SetTestDisplay(int width, int height, int dpiX, int dpiY);

// ---- the screen ---------------------------------------------------------------------
// The screen is one 32-bit surface that every window and the screen device
// context draw into.  Pixels are 0x00RRGGBB.  Points outside the screen answer 0.
uint32_t ScreenPixel(int x, int y);
std::vector<uint32_t> ScreenPixels();  // row by row, top row first
// Writes the screen as an 8-bit RGB PNG file.  False (and nothing written) on
// failure.  The file is written to a fresh name beside `path` and renamed over
// it, so whatever had the name (a symbolic link included) is replaced, never
// written through.
bool SaveScreenPng(const std::filesystem::path &path);
// The same for any picture: `pixels` row by row (0x00RRGGBB), width x height.
bool SavePng(const std::filesystem::path &path, int width, int height, const std::vector<uint32_t> &pixels);
// Tells a host that shows the screen (the live window) when the screen may
// have changed: called whenever a device context of the screen or of a
// window is about to draw, or the window manager clears the desktop.  It runs
// on the drawing thread with the window manager's lock held, so it must only
// take note (set a flag, wake a thread) and call no device function; what was
// drawn is there once the lock is free.  One observer; an empty function
// removes it.
void SetScreenObserver(std::function<void()> observer);

// ---- input ---------------------------------------------------------------------------
// A tap at screen coordinates: WM_LBUTTONDOWN (MK_LBUTTON) and WM_LBUTTONUP go
// through the input queue of the thread that owns the window under the point.
// That thread hit tests them as it retrieves them (WM_NCHITTEST): in the
// client area they come in client coordinates, elsewhere (a scroll bar) as
// WM_NCLBUTTONDOWN / WM_NCLBUTTONUP with the hit code and the screen point;
// while a window of the thread has captured the pen, to that window.  The window under the
// point is the deepest visible window there; a disabled window takes no taps.
// The messages are delivered when that thread retrieves its messages.  False
// when no window is under the point (outside the screen, negative coordinates).
bool Tap(int x, int y);
// The two halves of a tap, for a press held down while something happens.
bool PenDown(int x, int y);
bool PenUp(int x, int y);
// The pen moved while pressed: WM_MOUSEMOVE (MK_LBUTTON) to the window under
// the point, or to the window that captured the pen.
bool PenMove(int x, int y);
// A key press: WM_KEYDOWN and WM_KEYUP for the virtual key to the window with
// the focus in the thread of the foreground window (or the foreground window).
// False when there is no such window.
bool PressKey(UINT virtualKey);

// ---- menus -----------------------------------------------------------------------------
// What the user picks in the next popup menu that TrackPopupMenuEx opens: an
// item's command identifier, or 0 to dismiss the menu.  Choices are used in
// the order given, one per menu; with none left a menu is dismissed, unless
// menus are worked by hand.
void ChooseMenuItem(UINT commandId);
// Menus worked by hand (the live window): with no choice queued,
// TrackPopupMenuEx draws the menu on the screen in a window of its own in
// front of everything and waits on its thread for the user: a tap on an item
// (at the pen's release) chooses it, a press outside the menu dismisses it;
// Up and Down move the highlight over the items that can be chosen, Return
// chooses, Escape dismisses.  Grayed items, separators and submenus are not
// chosen.  Off by default; switching it off dismisses a menu that is open.
void SetMenusByHand(bool on);
// Tells a host (the live window's recorder) when a menu worked by hand opens
// (shown: true, with its owner window) and when it ends (shown: false, with
// the command chosen, 0 when it was dismissed).  Called on the menu's thread
// with no lock of the window manager held.  One observer; an empty function
// removes it.
void SetHandMenuObserver(std::function<void(bool shown, HWND owner, UINT chosen)> observer);
// An item of a menu as the user sees it.
struct MenuItemView {
  UINT id;                // command identifier (0 for separators and submenus)
  std::u16string text;
  bool grayed;            // MF_GRAYED or MF_DISABLED
  bool checked;
  bool separator;
  bool popup;
  RECT place;             // on the screen while the menu is shown by hand (set once it
                          // is shown and painted), else empty
};
// The items of the last menu that TrackPopupMenuEx opened, as they were after
// WM_INITMENUPOPUP (empty before any menu opened).
std::vector<MenuItemView> LastOpenedMenu();
// Opens a menu for a window as the device's menu bar does: sends
// WM_INITMENUPOPUP to the window (on its thread) and records the items as
// LastOpenedMenu shows them.  False for an invalid menu or window.
bool OpenMenu(HWND owner, HMENU menu);

// ---- modal loops ------------------------------------------------------------------------
// For a loop that runs on a program's thread inside the program's own message
// loop (the scroll bar's tracking, a menu worked by hand, the live window):
// the next message of the calling thread, as GetMessageW with no filter
// gives it.  False when the loop is to end: at WM_QUIT, which is posted again
// with its exit code so that the program's own loop ends too, and when
// GetMessageW fails (-1), which leaves no WM_QUIT to pass on (nothing is
// posted then).
bool NextModalMessage(MSG *msg);
// The screen point of a pen message: non-client ones (WM_NCLBUTTONDOWN,
// WM_NCLBUTTONUP, WM_NCMOUSEMOVE) carry it in lParam; client ones
// (WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE) carry a point in msg.hwnd's
// client coordinates, mapped to the screen here (left as it is for a message
// without a window).
POINT PenScreenPoint(const MSG &msg);
// Whether a message is one of the non-client pen messages.
bool IsNonClientPen(UINT message);

// ---- GDI objects ------------------------------------------------------------------------
// The GDI objects that a process made and has not deleted yet, by kind, for
// tests that look for leaks (a bitmap or device context not deleted).  An
// object belongs to the process whose thread made it, also when a library made
// it for that process (the bitmap an in-process COM object hands out is the
// process's).  Stock objects and the shared system icons (LoadIconW with no
// instance) are not counted; icons made from a module's resources are.
struct GdiObjectCounts {
  int dcs = 0;  // memory and window device contexts not deleted or released
  int bitmaps = 0;
  int brushes = 0;
  int pens = 0;
  int fonts = 0;
  int regions = 0;
  int icons = 0;
  int Total() const { return dcs + bitmaps + brushes + pens + fonts + regions + icons; }
};
GdiObjectCounts CountGdiObjects(DWORD processId);

// ---- system window classes -------------------------------------------------------------
// Registers a window class that every process of the device can use, as the
// device's control libraries do ("SysListView32").  It stays registered across
// boots until unregistered.  Answers the class atom, or 0 with the last error
// (ERROR_CLASS_ALREADY_EXISTS, ERROR_INVALID_PARAMETER).
ATOM RegisterSystemClass(const WNDCLASSW &wc);
// Fails (false) when the class does not exist or windows of it still exist.
bool UnregisterSystemClass(const std::u16string &name);

}  // namespace cesim::host
