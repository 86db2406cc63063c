// WinSeamScreen.cpp - the device's one screen on desktop Windows: what a
// window of the device uncovers is invalidated in the windows that show it
// now, as the device's screen does.
#include "WinSeam.h"

#include <cstring>
#include <set>
#include <vector>

#include "WinSeamInternal.h"
#include "ZOrder.h"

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

// A window hidden uncovers only what it showed: the windows in front of it
// (which keep their place in the z-order when it hides) cut its rectangle,
// and none of them is invalidated, as on the device's screen.
void WinSeam::Uncover(HWND hidden, const RECT &screenRect) {
  std::set<DWORD> processes = processes_;
  processes.insert(GetCurrentProcessId());
  HRGN uncovered = CreateRectRgnIndirect(&screenRect);
  for (HWND w = GetTopWindow(nullptr); w && w != hidden; w = GetWindow(w, GW_HWNDNEXT)) {
    RECT r;
    if (!IsWindowVisible(w) || !GetWindowRect(w, &r) || IsRectEmpty(&r)) continue;
    HRGN front = CreateRectRgnIndirect(&r);
    CombineRgn(uncovered, uncovered, front, RGN_DIFF);
    DeleteObject(front);
  }
  InvalidateUncovered(uncovered, ShownWindows(processes, false));
  DeleteObject(uncovered);
}

void WinSeam::UncoverShownWindows(const std::set<DWORD> &processes) {
  processes_ = processes;
  std::vector<std::pair<HWND, RECT>> others = ShownWindows(processes, true);
  HRGN uncovered = CreateRectRgn(0, 0, 0, 0);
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
  LeaveOutRaised(others, uncovered);
  InvalidateUncovered(uncovered, ShownWindows(processes, false));
  DeleteObject(uncovered);
  shown_ = others;
}

// A window that its program brought to the top since the last look, as it
// was activated (ZOrder.h), invalidated then what the windows in front of it
// covered, its own owned windows left out: that part of what is uncovered
// now is painted already, or about to be, and is left out.
void WinSeam::LeaveOutRaised(const std::vector<std::pair<HWND, RECT>> &now, HRGN uncovered) const {
  auto indexIn = [](const std::vector<std::pair<HWND, RECT>> &list, HWND w) {
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].first == w) return int(i);
    return -1;
  };
  for (size_t i = 0; i < now.size(); ++i) {
    HWND w = now[i].first;
    int before = indexIn(shown_, w);
    if (before < 0) continue;
    // Raised: a window that was in front of it is behind it now.
    bool raised = false;
    for (int j = 0; j < before && !raised; ++j) {
      int at = indexIn(now, shown_[size_t(j)].first);
      raised = at > int(i);
    }
    if (!raised) continue;
    for (int j = 0; j < before; ++j) {
      HWND front = shown_[size_t(j)].first;
      RECT part;
      if (programs::OwnedBy(front, w) || !IntersectRect(&part, &shown_[size_t(j)].second, &now[i].second)) continue;
      HRGN p = CreateRectRgnIndirect(&part);
      CombineRgn(uncovered, uncovered, p, RGN_DIFF);
      DeleteObject(p);
    }
  }
}

}  // namespace scenario
