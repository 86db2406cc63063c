// WinSeamScreen.cpp - the device's one screen on desktop Windows: what a
// window of the device uncovers is invalidated in the windows that show it
// now, as the device's screen does, and the foreground window is the one at
// the top.
#include "WinSeam.h"

#include <cstring>
#include <set>
#include <vector>

#include "WinSeamInternal.h"

namespace scenario {

namespace {

struct ShownScan {
  const std::set<DWORD> *processes;
  DWORD skipThread;  // 0: none
  std::vector<std::pair<HWND, RECT>> windows;
};

BOOL CALLBACK ScanShown(HWND w, LPARAM l) {
  ShownScan *scan = reinterpret_cast<ShownScan *>(l);
  DWORD pid = 0;
  DWORD thread = GetWindowThreadProcessId(w, &pid);
  RECT r;
  if (scan->processes->count(pid) && thread != scan->skipThread && IsWindowVisible(w) && GetWindowRect(w, &r) &&
      !IsRectEmpty(&r))
    scan->windows.push_back({w, r});
  return TRUE;
}

}  // namespace

// The device has one screen: what a window uncovers when it goes, hides or
// moves is invalidated in the windows below it, which paint it again.
// Desktop Windows with desktop composition, and Wine, which keeps each
// top-level window on a surface of its own, show the uncovered part from
// that surface and send no WM_PAINT.  So the player does what the device's
// screen does.  For the windows of its own thread (the gallery's), the menu
// hook sees them hidden and invalidates at once, before anything is painted
// (Uncover); for the other programs' windows, when the gallery is activated
// again (UncoverOtherPrograms, from the hook) and at each settling, the part
// of the screen that one of them showed at the last look and no longer
// shows is invalidated (UncoverShownWindows).  What is uncovered goes to the
// client areas (children included) of the device's windows that show it
// now, front first.
void WinSeam::InvalidateUncovered(HRGN uncovered, const std::vector<std::pair<HWND, RECT>> &windows) {
  RECT box;
  if (GetRgnBox(uncovered, &box) == NULLREGION) return;
  HRGN rest = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(rest, uncovered, nullptr, RGN_COPY);
  for (const auto &now : windows) {
    RECT client;
    POINT origin = {0, 0};
    GetClientRect(now.first, &client);
    ClientToScreen(now.first, &origin);
    OffsetRect(&client, origin.x, origin.y);
    HRGN part = CreateRectRgnIndirect(&client);
    if (CombineRgn(part, part, rest, RGN_AND) != NULLREGION) {
      OffsetRgn(part, -origin.x, -origin.y);
      RedrawWindow(now.first, nullptr, part, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    DeleteObject(part);
    HRGN whole = CreateRectRgnIndirect(&now.second);
    CombineRgn(rest, rest, whole, RGN_DIFF);
    DeleteObject(whole);
  }
  DeleteObject(rest);
}

std::vector<std::pair<HWND, RECT>> WinSeam::ShownWindows(const std::set<DWORD> &processes, bool othersOnly) const {
  ShownScan scan{&processes, othersOnly ? playerThread_ : 0, {}};
  EnumWindows(ScanShown, reinterpret_cast<LPARAM>(&scan));
  return scan.windows;
}

void WinSeam::Uncover(const RECT &screenRect) {
  std::set<DWORD> processes = processes_;
  processes.insert(GetCurrentProcessId());
  HRGN uncovered = CreateRectRgnIndirect(&screenRect);
  InvalidateUncovered(uncovered, ShownWindows(processes, false));
  DeleteObject(uncovered);
}

// The device's foreground window is the window at the top of the z-order:
// a window that the system activates (the owner of the foreground window
// that went) is brought to the top.  Wine makes it the foreground window but
// leaves it where it was in the z-order (tests/cesim/wm/ownerprobe.cpp).  So
// the player brings a device program's foreground window that lies below
// other windows of the device to the top, its owned windows with it, and adds
// what those windows covered of it to `uncovered`.
void WinSeam::RaiseForeground(const std::set<DWORD> &processes, HRGN uncovered) {
  HWND fg = GetForegroundWindow();
  DWORD pid = 0;
  GetWindowThreadProcessId(fg, &pid);
  RECT area;
  if (!fg || !processes.count(pid) || (GetWindowLongW(fg, GWL_STYLE) & WS_CHILD) || !IsWindowVisible(fg) ||
      !GetWindowRect(fg, &area))
    return;
  HRGN covered = CreateRectRgn(0, 0, 0, 0);
  for (const auto &w : ShownWindows(processes, false)) {
    if (w.first == fg) break;  // front first: the rest lie below it
    bool owned = false;
    for (HWND o = GetWindow(w.first, GW_OWNER); o && !owned; o = GetWindow(o, GW_OWNER)) owned = o == fg;
    if (owned) continue;
    RECT part;
    if (!IntersectRect(&part, &w.second, &area)) continue;
    HRGN r = CreateRectRgnIndirect(&part);
    CombineRgn(covered, covered, r, RGN_OR);
    DeleteObject(r);
  }
  RECT box;
  if (GetRgnBox(covered, &box) != NULLREGION) {
    SetWindowPos(fg, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    CombineRgn(uncovered, uncovered, covered, RGN_OR);
  }
  DeleteObject(covered);
}

void WinSeam::UncoverShownWindows(const std::set<DWORD> &processes) {
  processes_ = processes;
  // What a raise uncovers and what the windows that went uncovered are
  // invalidated together, so that they are painted in one go.
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
  RaiseForeground(processes, uncovered);
  std::vector<std::pair<HWND, RECT>> others = ShownWindows(processes, true);
  for (const auto &old : shown_) {
    HRGN was = CreateRectRgnIndirect(&old.second);
    for (const auto &now : others)
      if (now.first == old.first) {
        HRGN is = CreateRectRgnIndirect(&now.second);
        CombineRgn(was, was, is, RGN_DIFF);
        DeleteObject(is);
      }
    CombineRgn(uncovered, uncovered, was, RGN_OR);
    DeleteObject(was);
  }
  InvalidateUncovered(uncovered, ShownWindows(processes, false));
  DeleteObject(uncovered);
  shown_ = others;
}

}  // namespace scenario
