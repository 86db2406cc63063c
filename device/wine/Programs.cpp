// Programs.cpp - the process's program table and ProgramReady on Windows
// (include/cesim/programs.h), the idle probe of the program's thread
// (IdleProbe.h) and the watch of its activations (ZOrder.h).
#include <cesim/programs.h>

#include <map>

#include "IdleProbe.h"
#include "ZOrder.h"

namespace programs {
namespace {

LRESULT CALLBACK IdleProbeProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == IdleProbeMessage()) return kIdleProbeAnswered | HIWORD(GetQueueStatus(QS_ALLINPUT));
  return DefWindowProcW(w, m, wp, lp);
}

LRESULT CALLBACK ActivationHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT *m = reinterpret_cast<const CWPSTRUCT *>(lParam);
    if (m->message == WM_ACTIVATE && LOWORD(m->wParam) != WA_INACTIVE) BringActivatedToTop(m->hwnd);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

bool OwnedBy(HWND w, HWND owner) {
  for (HWND o = GetWindow(w, GW_OWNER); o; o = GetWindow(o, GW_OWNER))
    if (o == owner) return true;
  return false;
}

void BringActivatedToTop(HWND hwnd) {
  RECT area;
  if (!hwnd || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) || !IsWindowVisible(hwnd) || !GetWindowRect(hwnd, &area))
    return;
  // What the visible windows in front of it, but its own owned ones, cover.
  HRGN covered = CreateRectRgn(0, 0, 0, 0);
  for (HWND w = GetWindow(hwnd, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
    RECT r, part;
    if (!IsWindowVisible(w) || OwnedBy(w, hwnd) || !GetWindowRect(w, &r) || !IntersectRect(&part, &r, &area)) continue;
    HRGN p = CreateRectRgnIndirect(&part);
    CombineRgn(covered, covered, p, RGN_OR);
    DeleteObject(p);
  }
  RECT box;
  if (GetRgnBox(covered, &box) != NULLREGION) {
    SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    POINT origin = {0, 0};
    ClientToScreen(hwnd, &origin);
    OffsetRgn(covered, -origin.x, -origin.y);
    RedrawWindow(hwnd, nullptr, covered, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
  DeleteObject(covered);
}

void WatchActivation() {
  static thread_local HHOOK hook = nullptr;
  if (!hook) hook = SetWindowsHookExW(WH_CALLWNDPROC, ActivationHook, nullptr, GetCurrentThreadId());
}

void MakeIdleProbe() {
  static thread_local HWND probe = nullptr;
  if (probe) return;
  WNDCLASSW wc = {};
  wc.lpfnWndProc = IdleProbeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = IdleProbeClass();
  RegisterClassW(&wc);  // fails harmlessly when a second thread registers it again
  probe = CreateWindowExW(0, IdleProbeClass(), u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

}  // namespace programs

namespace cesim::host {
namespace {

// Keeps the process's table from device paths to program entries, and the named event by which a
// program tells others that it is ready. Paths go through Folded on the way in and on lookup, so
// they match whatever the case of their ASCII letters; other characters must match exactly.
std::u16string Folded(const std::u16string &s) {
  std::u16string out = s;
  for (char16_t &c : out)
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
  return out;
}

std::map<std::u16string, ProgramMain> &Table() {
  // Built on first use, so a registration made during static initialization finds it ready.
  static std::map<std::u16string, ProgramMain> table;
  return table;
}

}  // namespace

void RegisterProgram(const std::u16string &devicePath, ProgramMain main) { Table()[Folded(devicePath)] = main; }

bool UnregisterProgram(const std::u16string &devicePath) { return Table().erase(Folded(devicePath)) != 0; }

bool IsProgramRegistered(const std::u16string &devicePath) { return Table().count(Folded(devicePath)) != 0; }

bool RunRegisteredProgram(const std::u16string &devicePath, HINSTANCE hInstance, LPWSTR lpCmdLine, int nShowCmd,
                          int *exitCode) {
  auto it = Table().find(Folded(devicePath));
  // An entry registered as null counts as missing; in both cases *exitCode is left alone.
  if (it == Table().end() || !it->second) return false;
  ProgramMain main = it->second;
  *exitCode = main(hInstance, lpCmdLine, nShowCmd);
  return true;
}

std::u16string ProgramReadyEventName(DWORD processId) {
  // Process 1234 gives "Local\GalvexProgramReady.1234"; the Local prefix keeps the name within the
  // login session.
  return u"Local\\GalvexProgramReady." + std::u16string(reinterpret_cast<const char16_t *>(
                                            std::to_wstring(static_cast<unsigned long>(processId)).c_str()));
}

void ProgramReady() {
  // The thread that reports ready is the program's: from now on the player
  // asks it whether it has anything left to do.
  programs::MakeIdleProbe();
  programs::WatchActivation();
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ProgramReadyEventName(GetCurrentProcessId()).c_str());
  if (ready == nullptr) return;
  SetEvent(ready);
  // Kept open: the event lives as long as the program, for a late waiter.
}

}  // namespace cesim::host
