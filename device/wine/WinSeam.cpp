// WinSeam.cpp - scenarios' device acts on desktop Windows (WinSeam.h): the
// seam opened (debug port, camera queues, hook, menu watcher) and closed,
// the pen and keys, the programs settled, the debug port and the captures
// read, picker hosts.  Menus: WinSeamMenus.cpp; the one screen: WinSeamScreen.cpp.
#include "WinSeam.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <msgqueue.h>
#include <wincompat_camera.h>

#include <cesim/programs.h>

#include "DevicePrograms.h"
#include "IdleProbe.h"
#include "Scenario.h"
#include "ZOrder.h"
#include "WinSeamInternal.h"

namespace scenario {

namespace {

// Carries out a scenario's acts on real windows: taps and keys are posted as messages, and menu
// picks wait in a queue until a menu appears. Two places serve that queue under lock_: a hook for
// menus of the player's thread, and a watcher thread for menus of other threads. The debug port
// file and two message queues link the player with the device's other programs. Open must succeed
// before the other calls, on the thread that will play. The hook gets no context argument, so it
// finds the seam through this pointer, which Open sets.
WinSeam *g_seam = nullptr;

// The deepest visible window under a screen point.
HWND DeepestAt(POINT pt) {
  HWND w = WindowFromPoint(pt);
  // Goes down one level of children at a time; it ends when the point hits no child but the window
  // itself.
  while (w) {
    POINT c = pt;
    ScreenToClient(w, &c);
    HWND child = ChildWindowFromPointEx(w, c, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
    if (!child || child == w) break;
    w = child;
  }
  return w;
}

LRESULT CALLBACK MenuHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && g_seam) {
    const CWPSTRUCT *m = reinterpret_cast<const CWPSTRUCT *>(lParam);
    if (m->message == WM_INITMENUPOPUP && HIWORD(m->lParam) == 0)
      g_seam->MenuShown(m->hwnd, reinterpret_cast<HMENU>(m->wParam));
    // A top-level window of the player's thread hidden (as DestroyWindow
    // hides it first): what it uncovers is invalidated at once, as on the
    // device's screen; a window whose class saves the screen under it (a
    // menu's) gives the saved pixels back instead.
    // Another program's window that hid or went gives the activation back
    // to the gallery (a sent WM_ACTIVATE, before anything of the gallery is
    // painted): what it uncovered is invalidated then, as the device's
    // screen does when the window hides, so that it is painted together
    // with what the activation repaints (the list's focus), not after it.
    // A window of the gallery's that is activated comes to the top first, as
    // on the device (ZOrder.h).
    if (m->message == WM_ACTIVATE && LOWORD(m->wParam) != WA_INACTIVE) {
      programs::BringActivatedToTop(m->hwnd);
      g_seam->UncoverOtherPrograms();
    }
    if (m->message == WM_WINDOWPOSCHANGED && m->lParam &&
        (reinterpret_cast<const WINDOWPOS *>(m->lParam)->flags & SWP_HIDEWINDOW) &&
        !(GetWindowLongW(m->hwnd, GWL_STYLE) & WS_CHILD) && !(GetClassLongW(m->hwnd, GCL_STYLE) & CS_SAVEBITS)) {
      RECT r;
      if (GetWindowRect(m->hwnd, &r)) g_seam->Uncover(m->hwnd, r);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The device clock moves only in waits, and so a timer comes due only then.
// A timer of the gallery's thread (a window's, without a procedure) that
// Windows finds due while no wait is under way is not handled: the system
// has set it going again, and it comes due once more in the next wait long
// enough for it, as the device's would first then.
LRESULT CALLBACK TimerHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && wParam == PM_REMOVE && g_seam) {
    MSG *m = reinterpret_cast<MSG *>(lParam);
    if (m->message == WM_TIMER && m->hwnd && m->lParam == 0 && g_seam->HoldsTimers()) m->message = WM_NULL;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Thread entry that passes control to WatchMenus of the seam given as its argument.
DWORD WINAPI MenuWatch(LPVOID self) {
  static_cast<WinSeam *>(self)->WatchMenus();
  return 0;
}

std::map<DWORD, DWORD> ParentsOfProcesses() {
  std::map<DWORD, DWORD> parents;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // With an empty map SettlePrograms sees the player's process alone.
  if (snap == INVALID_HANDLE_VALUE) return parents;
  PROCESSENTRY32W pe;
  pe.dwSize = sizeof pe;
  for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
    parents[pe.th32ProcessID] = pe.th32ParentProcessID;
  CloseHandle(snap);
  return parents;
}

}  // namespace

std::string Utf8(const char16_t *s, int n) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWCH>(s), n, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string();
  std::string out(size_t(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWCH>(s), n, &out[0], bytes, nullptr, nullptr);
  if (n < 0 && !out.empty() && out.back() == '\0') out.pop_back();
  return out;
}


WinSeam::WinSeam() { InitializeCriticalSection(&lock_); }

WinSeam::~WinSeam() {
  if (stop_) SetEvent(stop_);
  if (watcher_) {
    WaitForSingleObject(watcher_, 2000);
    CloseHandle(watcher_);
  }
  if (stop_) CloseHandle(stop_);
  if (hook_) UnhookWindowsHookEx(hook_);
  if (timerHook_) UnhookWindowsHookEx(timerHook_);
  if (cameraScript_) CloseMsgQueue(cameraScript_);
  if (cameraRequests_) CloseMsgQueue(cameraRequests_);
  if (systemDialog_) UnregisterClassW(MAKEINTATOM(systemDialog_), systemInstance_);
  if (g_seam == this) g_seam = nullptr;
  DeleteCriticalSection(&lock_);
}

bool WinSeam::Open(std::string *error) {
  g_seam = this;
  // The debug port: a file that every process of the device appends to.
  WCHAR port[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(u"GALVEX_DEBUG_PORT", port, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    WCHAR dir[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, dir)) {
      *error = "no folder for the debug port";
      return false;
    }
    char16_t name[64];
    std::u16string d(dir);
    std::string num = std::to_string(GetCurrentProcessId());
    std::u16string wnum(num.begin(), num.end());
    portPath_ = d + u"galvex-debug-port-" + wnum + u".txt";
    (void)name;
    SetEnvironmentVariableW(u"GALVEX_DEBUG_PORT", portPath_.c_str());
  } else {
    portPath_ = port;
  }
  HANDLE h = CreateFileW(portPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *error = "cannot make the debug port file " + Utf8(portPath_.c_str());
    return false;
  }
  CloseHandle(h);

  MSGQUEUEOPTIONS o;
  std::memset(&o, 0, sizeof o);
  o.dwSize = sizeof o;
  o.dwFlags = MSGQUEUE_ALLOW_BROKEN;
  o.cbMaxMessage = sizeof(WINCOMPAT_CAMERA_REQUEST);
  o.bReadAccess = TRUE;
  cameraRequests_ = CreateMsgQueue(u"" WINCOMPAT_CAMERA_REQUESTS, &o);
  o.cbMaxMessage = sizeof(WINCOMPAT_CAMERA_OUTCOME);
  o.bReadAccess = FALSE;
  cameraScript_ = CreateMsgQueue(u"" WINCOMPAT_CAMERA_SCRIPT, &o);
  if (!cameraRequests_ || !cameraScript_) {
    *error = "cannot make the camera's queues (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // The device's window manager registers the system's dialog class
  // "Dialog" as it boots, before any program: class names are atoms of one
  // table for the whole session, spelt as their first registration, and
  // another program's window reads back as its class's atom is spelt (a
  // program's own as the program spelt it).  So a program's "dialog" (the
  // gallery's detail view) reads "Dialog" in the other programs, as on the
  // device.  The class is registered under another module's instance than
  // the gallery's, which registers its "dialog" in this process too (Win32
  // keeps user32's instance for its own classes).
  systemInstance_ = GetModuleHandleW(u"kernel32.dll");
  WNDCLASSW dialog = {};
  dialog.lpfnWndProc = DefWindowProcW;
  dialog.hInstance = systemInstance_;
  dialog.lpszClassName = u"Dialog";
  systemDialog_ = RegisterClassW(&dialog);
  if (!systemDialog_) {
    *error = "cannot register the system's dialog class (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  playerThread_ = GetCurrentThreadId();
  hook_ = SetWindowsHookExW(WH_CALLWNDPROC, MenuHook, nullptr, playerThread_);
  timerHook_ = SetWindowsHookExW(WH_GETMESSAGE, TimerHook, nullptr, playerThread_);
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watcher_ = CreateThread(nullptr, 0, MenuWatch, this, 0, nullptr);
  return true;
}

// The window a press at the screen point reaches and where on it the pen
// lands: the window that holds the capture of the thread under the point
// (its press is always in its client area), else the deepest visible window
// there with its hit code.
static HWND PenTarget(HWND w, int x, int y, DWORD_PTR* hit) {
  GUITHREADINFO gti;
  std::memset(&gti, 0, sizeof gti);
  gti.cbSize = sizeof gti;
  bool captured = GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &gti) && gti.hwndCapture;
  if (captured) w = gti.hwndCapture;
  *hit = HTCLIENT;
  if (!captured && !SendMessageTimeoutW(w, WM_NCHITTEST, 0, MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))),
                                        SMTO_ABORTIFHUNG, 5000, hit))
    *hit = HTCLIENT;
  return w;
}

bool WinSeam::Tap(int x, int y) {
  POINT pt = {x, y};
  HWND w = DeepestAt(pt);
  if (!w) return false;
  // Where the pen lands, as the system asks it when it takes the press out
  // of the queue: the client area, or a non-client part such as a scroll bar.
  DWORD_PTR hit;
  w = PenTarget(w, x, y, &hit);
  POINT c = pt;
  ScreenToClient(w, &c);
  LPARAM lp = MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y)));
  if (LRESULT(hit) == HTCLIENT) {
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    PostMessageW(w, WM_LBUTTONUP, 0, lp);
    return true;
  }
  // A non-client press comes with the hit code and the screen point.  On a
  // scroll bar DefWindowProc runs a modal loop with the pen captured until
  // the release: the release is already queued for it, in client
  // coordinates, as a captured pen's release comes.
  LPARAM screen = MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y)));
  PostMessageW(w, WM_NCLBUTTONDOWN, WPARAM(hit), screen);
  if (LRESULT(hit) == HTVSCROLL || LRESULT(hit) == HTHSCROLL) PostMessageW(w, WM_LBUTTONUP, 0, lp);
  else PostMessageW(w, WM_NCLBUTTONUP, WPARAM(hit), screen);
  return true;
}

bool WinSeam::PenDown(int x, int y) {
  POINT pt = {x, y};
  HWND w = DeepestAt(pt);
  penWindow_ = nullptr;
  if (!w) return false;
  DWORD_PTR hit;
  w = PenTarget(w, x, y, &hit);
  penWindow_ = w;
  if (LRESULT(hit) == HTCLIENT) {
    POINT c = pt;
    ScreenToClient(w, &c);
    PostMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y))));
  } else {
    PostMessageW(w, WM_NCLBUTTONDOWN, WPARAM(hit), MAKELPARAM(WORD(SHORT(x)), WORD(SHORT(y))));
  }
  return true;
}

// The moves and the release of a drag go to the window the press went to (a
// window that takes a press captures the pen, or runs a modal loop as a
// scroll bar does), in its client coordinates.
bool WinSeam::PenMove(int x, int y) {
  if (!penWindow_ || !IsWindow(penWindow_)) return false;
  POINT c = {x, y};
  ScreenToClient(penWindow_, &c);
  PostMessageW(penWindow_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y))));
  return true;
}

bool WinSeam::PenUp(int x, int y) {
  if (!penWindow_ || !IsWindow(penWindow_)) return false;
  POINT c = {x, y};
  ScreenToClient(penWindow_, &c);
  PostMessageW(penWindow_, WM_LBUTTONUP, 0, MAKELPARAM(WORD(SHORT(c.x)), WORD(SHORT(c.y))));
  penWindow_ = nullptr;
  return true;
}

bool WinSeam::PressKey(UINT virtualKey) {
  HWND fg = GetForegroundWindow();
  if (!fg) return false;
  HWND target = fg;
  GUITHREADINFO gti;
  std::memset(&gti, 0, sizeof gti);
  gti.cbSize = sizeof gti;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(fg, nullptr), &gti) && gti.hwndFocus) target = gti.hwndFocus;
  PostMessageW(target, WM_KEYDOWN, virtualKey, 1);
  PostMessageW(target, WM_KEYUP, virtualKey, LPARAM(0xC0000001u));
  // As on the emulated device, the step ends once the key was handled: a
  // thread handles what is sent to it before it takes the next posted
  // message, so the second of two sent messages comes back only after the
  // key went through.  (A window the key closed answers at once.)
  if (GetWindowThreadProcessId(target, nullptr) != GetCurrentThreadId()) {
    DWORD_PTR answer = 0;
    for (int i = 0; i < 2; ++i) SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &answer);
  }
  return true;
}

void WinSeam::AdvanceClock(DWORD milliseconds) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  if (waitStart_ == 0) {
    waitStart_ = now.QuadPart;
    waited_ = 0;
  }
  waited_ += milliseconds;
  // Sleeps until the wait has lasted as long as the clock has been moved
  // since it began; a step behind that time does not sleep.
  const LONGLONG due = waitStart_ + LONGLONG(waited_) * frequency.QuadPart / 1000;
  if (due > now.QuadPart) Sleep(DWORD((due - now.QuadPart) * 1000 / frequency.QuadPart));
}

void WinSeam::WaitOver() { waitStart_ = 0; }

void WinSeam::TakeClock() { clockTaken_ = true; }

bool WinSeam::HoldsTimers() const { return clockTaken_ && waitStart_ == 0; }

// Queues what a later capture gives; a word other than the three known ones is refused and nothing
// is written.
bool WinSeam::QueueCapture(const std::string &outcome) {
  WINCOMPAT_CAMERA_OUTCOME o;
  o.hrFailure = E_FAIL;
  if (outcome == "picture") o.dwOutcome = WINCOMPAT_CAMERA_PICTURE;
  else if (outcome == "cancel") o.dwOutcome = WINCOMPAT_CAMERA_CANCEL;
  else if (outcome == "fail") o.dwOutcome = WINCOMPAT_CAMERA_FAIL;
  else return false;
  // The timeout of 0 makes a full queue answer false at once instead of blocking the player.
  return WriteMsgQueue(cameraScript_, &o, sizeof o, 0, 0) != FALSE;
}

bool WinSeam::SaveScreenshot(const std::string &) { return false; }

void WinSeam::UncoverOtherPrograms() {
  if (!processes_.empty()) UncoverShownWindows(processes_);
}

void WinSeam::SettlePrograms() {
  // The processes that descend from the player's.
  std::map<DWORD, DWORD> parents = ParentsOfProcesses();
  std::set<DWORD> ours = {GetCurrentProcessId()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto &p : parents)
      if (!ours.count(p.first) && ours.count(p.second) && p.first != p.second) {
        ours.insert(p.first);
        grew = true;
      }
  }
  UncoverShownWindows(ours);
  for (DWORD pid : ours) {
    if (pid == GetCurrentProcessId() || settled_.count(pid)) continue;
    settled_.insert(pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) continue;
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, cesim::host::ProgramReadyEventName(pid).c_str());
    if (ready) {
      // A program that does not report ready within 5 s is left to itself.
      HANDLE both[2] = {ready, process};
      WaitForMultipleObjects(2, both, FALSE, 5000);
      CloseHandle(ready);
    }
    CloseHandle(process);
  }
}

// Each device program's thread answers its probe window only while it takes
// messages; the answer says what its queue still holds.  A thread that does
// not answer within a second is busy (or on its way out: the window goes
// with the thread, and the send comes back then).
bool WinSeam::ProgramsIdle() {
  const UINT ask = programs::IdleProbeMessage();
  const DWORD self = GetCurrentProcessId();
  std::vector<HWND> probes;
  for (HWND probe = nullptr; (probe = FindWindowExW(HWND_MESSAGE, probe, programs::IdleProbeClass(), nullptr));) {
    DWORD pid = 0;
    GetWindowThreadProcessId(probe, &pid);
    if (pid != self) probes.push_back(probe);
  }
  for (HWND probe : probes) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(probe, ask, 0, 0, SMTO_NORMAL, 1000, &answer)) {
      if (IsWindow(probe)) return false;
      continue;  // gone meanwhile: the program has ended
    }
    if ((answer & programs::kIdleProbeAnswered) && (answer & QS_ALLINPUT)) return false;
  }
  return true;
}

// Returns what was appended since the last call: with 300 bytes in the file and an offset of 200
// it gives the last 100. An unreadable file gives an empty text and leaves the offset alone.
std::string WinSeam::TakeDebugOutput() {
  HANDLE h = CreateFileW(portPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::string();
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(portOffset_);
  std::string out;
  if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) {
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  }
  CloseHandle(h);
  // Moves on by the bytes really read, so text that arrives after the last read comes with the
  // next call.
  portOffset_ += out.size();
  return out;
}

std::string WinSeam::TakeCaptures() {
  std::string out;
  for (;;) {
    WINCOMPAT_CAMERA_REQUEST r;
    DWORD n = 0, flags = 0;
    // A timeout of 0 takes what is queued and ends the loop as soon as the queue is empty.
    if (!ReadMsgQueue(cameraRequests_, &r, sizeof r, &n, 0, &flags) || n != sizeof r) break;
    // The texts come from another process; ending them here keeps Utf8, which reads up to a
    // terminator, inside the arrays.
    r.szInitialDir[MAX_PATH - 1] = 0;
    r.szFile[MAX_PATH - 1] = 0;
    out += CaptureLine(r.dwMode, r.dwStillQuality, static_cast<unsigned long>(r.hrResult), r.fHasInitialDir != FALSE,
                       Utf8(r.szInitialDir), r.hrResult == S_OK ? Utf8(r.szFile) : std::string());
  }
  return out;
}

bool WinSeam::AddPickerHost(const std::string &devicePath) {
  // A copy of a picker host's program file: it runs the picker host.
  const std::u16string path = Widen(devicePath);
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  return CopyFileW(reinterpret_cast<LPCWSTR>(programs::kPickerHostPrograms[0]), path.c_str(), TRUE) != FALSE;
}

}  // namespace scenario

